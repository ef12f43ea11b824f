// The Basic login in a local client's HTTP proxy request head.
#include "fuzz_input.h"

#include "proxy/wire/http_basic_auth.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    BasicAuthReq(input, [](const std::string& user, const std::string& password) {
        return user == "user" && password == "secret";
    });
    return 0;
}
