/*
 * Judges one request head in a fixed order: readRequestHead reads the head, pageRequestRefusal
 * turns away what a web page sent, BasicAuthReq checks the local login when the rules need one,
 * and requestTarget names the destination. The first step that refuses ends the judgement, and
 * verdictOf gives a verdict holding only that refusal and its reason. A verdict that goes on
 * carries the host and any accepted login, and, for every method but CONNECT, the body framing and
 * whether an Upgrade header came.
 */
#include "proxy/wire/http_request_check.h"

#include "utils/host_port.h"

#include <strings.h>

namespace zantaro::core::proxy {
namespace {

// Only `refusal` and `why` are set; host, login, body framing and upgrade stay at their defaults.
RequestVerdict verdictOf(RequestRefusal refusal, std::string why) {
    RequestVerdict verdict;
    verdict.refusal = refusal;
    verdict.why = std::move(why);
    return verdict;
}

}  // namespace

std::optional<std::string> pageRequestRefusal(const RequestLine& line, const ReadHead& head, uint16_t ownPort) {
    // Absolute-form and CONNECT targets are never refused here.
    if (!originForm(line.hostOrURL)) return std::nullopt;
    constexpr std::string_view kFetchPrefix = "sec-fetch-";
    for (const auto& field : head.fields) {
        // The name must be longer than the prefix, so a bare "Sec-Fetch-" does not count; case is
        // ignored, so "sec-fetch-mode" and "Sec-Fetch-Mode" both match.
        const bool fetch = field.name.size() > kFetchPrefix.size() &&
                           ::strncasecmp(field.name.data(), kFetchPrefix.data(), kFetchPrefix.size()) == 0;
        const bool origin = field.name.size() == 6 && ::strncasecmp(field.name.data(), "origin", 6) == 0;
        if (fetch || origin) {
            return "an origin-form request carrying " + std::string(field.name) + ", as only a web page sends it";
        }
    }
    // A Host that names no usable destination is refused later, with a reply.
    const auto target = requestTarget(line, head.host);
    // A missing Host or an unusable destination is left for judgeRequest, which answers it with
    // BadRequest or NoDestination.
    if (!target || target.value().empty()) return std::nullopt;
    const auto port = splitHostPort(target.value());
    // requestTarget has already added port 80 to a Host without one, so "Host: localhost" with
    // ownPort 80 gives "localhost:80" and is refused.
    if (port && parseDecimal(port.value().port) == ownPort) {
        return "an origin-form request for this port itself (Host port " + std::to_string(ownPort) +
               "), as only a web page pointed here sends it";
    }
    return std::nullopt;
}

RequestVerdict judgeRequest(const RequestLine& line, std::string_view head, const RequestRules& rules) {
    auto read = readRequestHead(head, BodyCodings::Relayed);
    if (!read) {
        const auto& refusal = read.error();
        // Only status 501 maps to NotImplemented; every other refusal of the head is a BadRequest.
        return verdictOf(refusal.status == 501 ? RequestRefusal::NotImplemented : RequestRefusal::BadRequest,
                         "http request head: " + refusal.why);
    }
    // Judged before the login, so a page's request is closed silently and is never asked for
    // credentials.
    if (auto page = pageRequestRefusal(line, *read, rules.ownPort)) {
        return verdictOf(RequestRefusal::Unanswered, std::move(*page));
    }
    RequestVerdict verdict;
    if (rules.needLogin) {
        auto login = BasicAuthReq(read->fields, rules.checkLogin);
        if (!login.accepted) return verdictOf(RequestRefusal::Login, std::move(login.error));
        verdict.login = std::move(login.BasicAuth);
        verdict.loginHeader = std::move(login.header);
    }
    // Worked out again here; pageRequestRefusal keeps nothing, and this call's error is what
    // reaches the client.
    auto target = requestTarget(line, read->host);
    if (!target) return verdictOf(RequestRefusal::BadRequest, std::move(target.error()));
    if (target.value().empty()) {
        return verdictOf(RequestRefusal::NoDestination,
                         "PROXY: no usable destination in " + targetForLog(line.hostOrURL));
    }
    verdict.host = std::move(target.value());
    // CONNECT leaves `body` at None and `upgrade` false: the tunnel's bytes are not counted as a
    // body.
    if (line.Method == "CONNECT") return verdict;
    verdict.body = read->body;
    // Only the presence of an Upgrade field counts, whatever its value.
    verdict.upgrade = fieldValue(read->fields, "Upgrade").has_value();
    return verdict;
}

}  // namespace zantaro::core::proxy
