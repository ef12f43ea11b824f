// Outside bytes as a log line carries them: whatever comes in, what goes out
// is valid UTF-8 with no control character and nothing left to escape but
// the backslashes it wrote itself.
#include "fuzz_input.h"

#include "log_text.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = zantaro::fuzz::text(data, size);
    const std::string written = zantaro::platform::escapedForLog(input);
    for (const char c : written) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
    }
    // Escaped again, only its backslashes change: nothing else was left.
    std::string doubled;
    for (const char c : written) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    FUZZ_CHECK(zantaro::platform::escapedForLog(written) == doubled);
    return 0;
}
