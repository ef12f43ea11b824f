// The head of an HTTP proxy request from a local client, up to the headers
// the engine rewrites before it goes upstream, and the body behind it as the
// relay counts it through, in two reads.
#include "fuzz_input.h"

#include "proxy/wire/http_forward_head.h"
#include "proxy/wire/http_request_body.h"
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

    auto framing = requestBodyFraming(head.value.bytes);
    if (!framing) return 0;
    RequestBody body(framing.value());
    auto [first, second] = zantaro::fuzz::split(input.substr(head.consumed));
    for (auto piece : {first, second}) {
        if (body.ended()) break;
        const auto step = body.take(piece);
        FUZZ_CHECK(step.body <= piece.size());
        FUZZ_CHECK(step.error.empty() || !step.ended);
        FUZZ_CHECK(step.ended == body.ended());
        // The body goes on only once every byte at hand was its.
        FUZZ_CHECK(step.ended || !step.error.empty() || step.body == piece.size());
        if (!step.error.empty()) break;
    }
    return 0;
}
