// Outside bytes as a log line carries them: whatever comes in, what goes out
// is valid UTF-8 with no control character and nothing left to escape but
// the backslashes it wrote itself. The same bytes in a line of JSON (the
// request history): the line reads back as the same text, and holds nothing
// a log line would write out.
#include "fuzz_input.h"

#include "log_text.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

std::string backslashesDoubled(const std::string& text) {
    std::string doubled;
    for (const char c : text) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return doubled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zantaro::platform::escapedForLog;
    using zantaro::platform::escapedJsonForLog;
    const auto input = zantaro::fuzz::text(data, size);
    const std::string written = escapedForLog(input);
    for (const char c : written) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
    }
    // Escaped again, only its backslashes change: nothing else was left.
    FUZZ_CHECK(escapedForLog(written) == backslashesDoubled(written));

    const std::string json =
        nlohmann::json(std::string(input)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string line = escapedJsonForLog(json);
    FUZZ_CHECK(nlohmann::json::parse(line) == nlohmann::json::parse(json));
    FUZZ_CHECK(escapedForLog(line) == backslashesDoubled(line));
    return 0;
}
