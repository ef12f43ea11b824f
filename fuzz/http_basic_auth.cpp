// The Basic login in a local client's HTTP proxy request head, among the
// fields the one reading of the head gives.
#include "fuzz_input.h"

#include "proxy/wire/http_basic_auth.h"
#include "proxy/wire/http_head_reading.h"

using namespace zantaro::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    const auto head = readRequestHead(input, BodyCodings::Relayed);
    if (!head) return 0;
    proxy::BasicAuthReq(head->fields, [](const std::string& user, const std::string& password) {
        return user == "user" && password == "secret";
    });
    return 0;
}
