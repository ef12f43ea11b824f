// The SOCKS5 greeting a local client sends: VER NMETHODS METHODS.
#include "fuzz_input.h"

#include "proxy/wire/socks5_auth.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto parsed = readMethods(input);
    if (parsed.status == ParseStatus::Done) {
        FUZZ_CHECK(parsed.consumed <= input.size());
        chooseMethod(parsed.value, true);
        chooseMethod(parsed.value, false);
    }
    return 0;
}
