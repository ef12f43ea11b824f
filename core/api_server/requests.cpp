#include "api_server/requests.h"

#include "settings.h"

namespace zantaro::core::api_server {
namespace {

struct RefusalText {
    const char* message;
    int64_t status;
};

RefusalText textOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::TooManyExtractions:
            return {kTooManyExtractions, 406};
        case Refusal::BadReplyMode:
            return {kBadReplyMode, 406};
        case Refusal::InvalidArgument:
            return {kInvalidArgument, 406};
        case Refusal::NothingBound:
            return {kFailed, 406};
        case Refusal::ForwardFailed:
            return {kFailed, 500};
        case Refusal::TryAgain:
            return {kTryAgain, 400};
    }
    return {kFailed, 500};
}

std::string valueOr(const Query& query, const std::string& key, const char* fallback) {
    std::string value = query.get(key);
    return value.empty() ? fallback : value;
}

}  // namespace

LogRequestResponse refusalReply(const std::string& mode, Refusal refusal) {
    const RefusalText text = textOf(refusal);
    return responseMessage(mode, text.message, text.status);
}

std::string replyMode(const Query& query) {
    return valueOr(query, "t", "1");
}

bool inRange(int64_t port, const PortRange& range) {
    return port >= range.startPort && port < range.startPort + range.portCount;
}

Parsed<ProxyRequest> parseProxyRequest(const Query& query) {
    ProxyRequest request;
    request.num = query.get("num").empty() ? 1 : query.number("num");
    request.port = query.get("port").empty() ? Settings::instance().portRange().startPort : query.number("port");
    request.today = query.has("today");
    request.ports = query.get("ports");
    request.filter = ListFilter{query.get("country"), query.get("state"), query.get("city"),
                                query.get("isp"),     query.get("zip"),   valueOr(query, "plan", "1")};
    return request;
}

Parsed<ForwardRequest> parseForwardRequest(const Query& query) {
    ForwardRequest request{query.number("port"), query.get("id"), valueOr(query, "plan", "1")};
    if (!inRange(request.port, Settings::instance().portRange())) return Refusal::TooManyExtractions;
    if (request.id.empty()) return Refusal::InvalidArgument;
    return request;
}

Parsed<PortsRequest> parsePortsRequest(const Query& query) {
    PortsRequest request{query.get("ports")};
    if (request.ports.empty()) return Refusal::InvalidArgument;
    return request;
}

Parsed<PortRangeRequest> parsePortRangeRequest(const Query& query) {
    if (query.get("start_port").empty() || query.get("port_num").empty()) return Refusal::InvalidArgument;
    PortRangeRequest request{query.number("start_port"), query.number("port_num")};
    if (request.count < 1 || request.count > 1999) return Refusal::InvalidArgument;
    // The range is made of TCP ports: any other start would be stored and then
    // fail on every port, or overflow when the range is walked.
    if (request.startPort < 1 || request.startPort > kLastTcpPort - request.count + 1) {
        return Refusal::InvalidArgument;
    }
    return request;
}

Parsed<TodayListRequest> parseTodayListRequest(const Query& query) {
    // Only proxies online now are listed.
    return TodayListRequest{api::FilterToday{query.get("state"), query.get("country"), query.get("city"),
                                             query.get("isp"), query.get("zip"), "1", query.number("limit")}};
}

}  // namespace zantaro::core::api_server
