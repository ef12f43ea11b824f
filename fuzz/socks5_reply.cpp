// What an upstream answers on the direct path: the greeting reply, the login
// reply and the request's reply, whose size is known only from its bytes.
#include "fuzz_input.h"

#include "proxy/wire/socks5_auth.h"
#include "proxy/wire/socks5_request.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    checkGreetingReply(input);
    checkLoginReply(input);
    replySize(input);
    return 0;
}
