// The RFC 1929 login a local client sends: 01 ULEN user PLEN password.
#include "fuzz_input.h"

#include "proxy/wire/socks5_auth.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto parsed = readLogin(input);
    if (parsed.status == ParseStatus::Done) {
        FUZZ_CHECK(parsed.consumed <= input.size());
        FUZZ_CHECK(parsed.value.user.size() + parsed.value.password.size() + 3 == parsed.consumed);
    }
    return 0;
}
