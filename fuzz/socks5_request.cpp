// The SOCKS5 request a local client sends after its login: VER CMD RSV and
// the destination.
#include "fuzz_input.h"

#include "proxy/wire/socks5_address.h"
#include "proxy/wire/socks5_request.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    requestFault(input);
    auto parsed = readCommand(input);
    if (parsed.status == ParseStatus::Done) {
        FUZZ_CHECK(parsed.consumed <= input.size());
        std::string written;
        writeAddr(written, &parsed.value.Address);
        Address(parsed.value.Address);
    }
    auto addr = readAddr(input);
    if (addr.status == ParseStatus::Done) FUZZ_CHECK(addr.consumed <= input.size());
    return 0;
}
