#include "proxy/wire/http_request_check.h"

namespace zantaro::core::proxy {
namespace {

RequestVerdict verdictOf(RequestRefusal refusal, std::string why) {
    RequestVerdict verdict;
    verdict.refusal = refusal;
    verdict.why = std::move(why);
    return verdict;
}

// Lines end at any line feed, as forwardHead reads them.
bool asksUpgrade(std::string_view head) {
    for (size_t end = head.find('\n'); end != std::string_view::npos;) {
        const size_t begin = end + 1;
        end = head.find('\n', begin);
        if (headerNamed(head.substr(begin, end == std::string_view::npos ? end : end - begin), "Upgrade")) return true;
    }
    return false;
}

}  // namespace

RequestVerdict judgeRequest(const RequestLine& line, std::string_view head, const RequestRules& rules) {
    if (auto page = pageRequestRefusal(line, head, rules.ownPort)) {
        return verdictOf(RequestRefusal::Unanswered, std::move(*page));
    }
    RequestVerdict verdict;
    if (rules.needLogin) {
        auto login = BasicAuthReq(head, rules.checkLogin);
        if (!login.accepted) return verdictOf(RequestRefusal::Login, std::move(login.error));
        verdict.login = std::move(login.BasicAuth);
        verdict.loginHeader = std::move(login.header);
    }
    auto target = requestTarget(line, head);
    if (!target) return verdictOf(RequestRefusal::BadRequest, std::move(target.error()));
    if (target.value().empty()) {
        return verdictOf(RequestRefusal::NoDestination, "PROXY: no usable destination in " + targetForLog(line.hostOrURL));
    }
    verdict.host = std::move(target.value());
    if (line.Method == "CONNECT") return verdict;
    auto body = requestBodyFraming(head);
    if (!body) return verdictOf(RequestRefusal::BadRequest, "http request body: " + body.error());
    verdict.body = body.value();
    verdict.upgrade = asksUpgrade(head);
    return verdict;
}

}  // namespace zantaro::core::proxy
