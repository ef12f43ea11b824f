// The head of an HTTP proxy request from a local client: where it ends, the
// one reading every listener makes of it (both ways a listener takes
// codings), the checks made on it, the headers the engine rewrites before
// it goes upstream, and the body behind it as the relay counts it through,
// in two reads.
#include "fuzz_input.h"

#include "proxy/wire/http_forward_head.h"
#include "proxy/wire/http_head_reading.h"
#include "proxy/wire/http_request_body.h"
#include "proxy/wire/http_request_check.h"
#include "proxy/wire/http_request_head.h"

using namespace zantaro::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto head = scanRequestHead(input);
    if (head.status != proxy::ParseStatus::Done) return 0;
    FUZZ_CHECK(head.consumed <= input.size());
    targetForLog(head.value.line.hostOrURL);
    proxy::forwardHead(head.value.bytes, "Proxy-Authorization: Basic dTpw\r\n");

    const auto strict = readRequestHead(head.value.bytes, BodyCodings::ChunkedOnly);
    const auto read = readRequestHead(head.value.bytes, BodyCodings::Relayed);
    // A listener that passes codings on reads every head the API reads, and
    // reads it alike; it refuses only with the statuses the reading gives.
    if (strict) {
        FUZZ_CHECK(read.has_value());
        FUZZ_CHECK(read->body.kind == strict->body.kind && read->body.length == strict->body.length);
        FUZZ_CHECK(read->host == strict->host);
    }
    if (!read) {
        FUZZ_CHECK(read.error().status == 400 || read.error().status == 501);
        return 0;
    }
    // One Host, and a valid one, or none in HTTP/1.0 alone.
    FUZZ_CHECK(read->host ? validHost(*read->host) : !read->http11);
    const proxy::RequestRules rules{8080, true, [](const std::string&, const std::string&) { return true; }};
    const auto verdict = proxy::judgeRequest(head.value.line, head.value.bytes, rules);
    FUZZ_CHECK(verdict.refusal != proxy::RequestRefusal::BadRequest || !verdict.why.starts_with("http request head"));

    RequestBody body(read->body);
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
