// The head of an HTTP proxy request from a local client, up to the headers
// the engine rewrites before it goes upstream.
#include "fuzz_input.h"

#include "proxy/wire/http_forward_head.h"
#include "proxy/wire/http_request_head.h"

using namespace zantaro::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto head = scanRequestHead(input);
    if (head.status != proxy::ParseStatus::Done) return 0;
    FUZZ_CHECK(head.consumed <= input.size());
    auto line = parseRequestLine(head.value.bytes);
    if (line) {
        requestTarget(line.value(), head.value.bytes);
        pageRequestRefusal(line.value(), head.value.bytes, 8080);
    }
    GetHeader(head.value.bytes, "Host");
    targetForLog(head.value.line.hostOrURL);
    proxy::forwardHead(head.value.bytes, "Proxy-Authorization: Basic dTpw\r\n");
    return 0;
}
