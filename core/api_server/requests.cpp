#include "api_server/requests.h"

#include "settings.h"

#include <algorithm>
#include <sstream>

namespace zantaro::core::api_server {
namespace {

// The most proxies one request may ask for.
constexpr int64_t kMaxExtractions = 1999;

// How a reply names an entry whose port an earlier entry of the list named.
constexpr const char* kListedBefore = " (its port is listed before)";

struct RefusalText {
    const char* message;
    int64_t status;
};

RefusalText textOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::TooManyExtractions:
            return {kTooManyExtractions, 406};
        case Refusal::TooFewExtractions:
            return {kTooFewExtractions, 406};
        case Refusal::BadReplyMode:
            return {kBadReplyMode, 406};
        case Refusal::InvalidArgument:
            return {kInvalidArgument, 406};
        case Refusal::NothingBound:
        case Refusal::NothingFreed:
            return {kFailed, 406};
        case Refusal::ForwardFailed:
            return {kFailed, 500};
        case Refusal::PortKept:
            return {kFailed, 409};
        case Refusal::TryAgain:
            return {kTryAgain, 400};
        case Refusal::Forbidden:
            return {kForbidden, 403};
        case Refusal::BadRequest:
            return {kBadRequest, 400};
        case Refusal::NotImplemented:
            return {"Not Implemented", 501};
        case Refusal::NoRange:
            return {kFailed, 503};
    }
    return {kFailed, 500};
}

std::string valueOr(const Query& query, const std::string& key, const char* fallback) {
    std::string value = query.get(key);
    return value.empty() ? fallback : value;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Whether `num` ports from `port` on end past the range, without overflow.
bool endsPastRange(int64_t port, int64_t num, const PortRange& range) {
    int64_t end = 0;
    if (__builtin_add_overflow(port, num, &end)) return true;
    return end > range.startPort + range.portCount;
}

// The ports form: "port" or "port-country" entries, comma-separated. An entry
// that names no port refuses the request; a port outside the range, and a
// port listed again (its first entry is used), are left out and the reply
// names them.
Parsed<ProxyRequest> parsePortsForm(const std::string& ports, ProxyRequest request) {
    const PortRange range = Settings::instance().portRange();
    request.byPorts = true;
    for (const auto& entry : split(ports, ',')) {
        const auto parts = split(entry, '-');
        if (parts.empty() || parts.size() > 2) return Refusal::InvalidArgument;
        const auto port = decimalNumber(parts[0]);
        if (!port || *port <= 0) return Refusal::InvalidArgument;
        if (!inRange(*port, range)) {
            request.skipped.push_back(entry + " (outside the port range)");
            continue;
        }
        const bool seen = std::any_of(request.ports.begin(), request.ports.end(),
                                      [&](const PortCT& kept) { return kept.Port == *port; });
        if (seen) {
            request.skipped.push_back(entry + kListedBefore);
            continue;
        }
        request.ports.push_back({*port, parts.size() == 2 ? parts[1] : std::string()});
    }
    return request;
}

}  // namespace

std::optional<int64_t> numberParameter(const Query& query, const std::string& key, int64_t fallback) {
    if (query.get(key).empty()) return fallback;
    return query.number(key);
}

LogRequestResponse refusalReply(const std::string& mode, Refusal refusal) {
    const RefusalText text = textOf(refusal);
    if (refusal == Refusal::NoRange) {
        const std::string reason = Settings::instance().noRangeReason();
        return responseFailure(mode, text.message, text.status, reason.empty() ? "no port range is held" : reason);
    }
    return responseMessage(mode, text.message, text.status);
}

LogRequestResponse refusalReply(const std::string& mode, Refusal refusal, const std::string& reason) {
    const RefusalText text = textOf(refusal);
    return responseFailure(mode, text.message, text.status, reason);
}

std::string replyMode(const Query& query) {
    return valueOr(query, "t", "1");
}

bool inRange(int64_t port, const PortRange& range) {
    return port >= range.startPort && port < range.startPort + range.portCount;
}

namespace {

// A forward needs a range to be held, whatever else the request says.
bool noRangeHeld(const PortRange& range) {
    return !isPortRange(range.startPort, range.portCount);
}

}  // namespace

Parsed<ProxyRequest> parseProxyRequest(const Query& query) {
    const PortRange range = Settings::instance().portRange();
    if (noRangeHeld(range)) return Refusal::NoRange;
    ProxyRequest request;
    request.today = query.has("today");
    request.filter = ListFilter{query.get("country"), query.get("state"), query.get("city"),
                                query.get("isp"),     query.get("zip"),   valueOr(query, "plan", "1")};
    if (const std::string ports = query.get("ports"); !ports.empty()) return parsePortsForm(ports, std::move(request));

    const auto num = numberParameter(query, "num", 1);
    const auto port = numberParameter(query, "port", range.startPort);
    // Further on, a count or start port of 0 or less stands for the whole
    // configured range: a client never gets that by mistake.
    if (!num || !port || *num < 0 || *port <= 0) return Refusal::InvalidArgument;
    if (*num == 0) return Refusal::TooFewExtractions;
    if (*num > kMaxExtractions || !inRange(*port, range) || endsPastRange(*port, *num, range)) {
        return Refusal::TooManyExtractions;
    }
    const std::string mode = replyMode(query);
    if (mode != "1" && mode != "2") return Refusal::BadReplyMode;
    request.num = *num;
    request.port = *port;
    return request;
}

Parsed<ForwardRequest> parseForwardRequest(const Query& query) {
    const PortRange range = Settings::instance().portRange();
    if (noRangeHeld(range)) return Refusal::NoRange;
    const auto port = numberParameter(query, "port", 0);
    if (!port || *port <= 0) return Refusal::InvalidArgument;
    if (!inRange(*port, range)) return Refusal::TooManyExtractions;
    ForwardRequest request{*port, query.get("id"), valueOr(query, "plan", "1")};
    if (request.id.empty()) return Refusal::InvalidArgument;
    return request;
}

Parsed<PortsRequest> parsePortsRequest(const Query& query) {
    const std::string ports = query.get("ports");
    if (ports.empty()) return Refusal::InvalidArgument;
    PortsRequest request;
    if (ports == "all") {
        request.all = true;
        return request;
    }
    for (const auto& entry : split(ports, ',')) {
        const auto port = decimalNumber(entry);
        if (!port || *port <= 0) return Refusal::InvalidArgument;
        if (std::find(request.ports.begin(), request.ports.end(), *port) != request.ports.end()) {
            request.skipped.push_back(entry + kListedBefore);
            continue;
        }
        request.ports.push_back(*port);
    }
    return request;
}

Parsed<PortRangeRequest> parsePortRangeRequest(const Query& query) {
    if (query.get("start_port").empty() || query.get("port_num").empty()) return Refusal::InvalidArgument;
    const auto startPort = numberParameter(query, "start_port", 0);
    const auto count = numberParameter(query, "port_num", 0);
    if (!startPort || !count || *count < 1 || *count > kMaxExtractions) return Refusal::InvalidArgument;
    // The range is made of TCP ports: any other start would be stored and then
    // fail on every port, or overflow when the range is walked.
    if (*startPort < 1 || *startPort > kLastTcpPort - *count + 1) return Refusal::InvalidArgument;
    return PortRangeRequest{*startPort, *count};
}

Parsed<TodayListRequest> parseTodayListRequest(const Query& query) {
    // 0 (or nothing) leaves the number of items to the service.
    const auto limit = numberParameter(query, "limit", 0);
    if (!limit || *limit < 0) return Refusal::InvalidArgument;
    // Only proxies online now are listed.
    return TodayListRequest{api::FilterToday{query.get("state"), query.get("country"), query.get("city"),
                                             query.get("isp"), query.get("zip"), "1", *limit}};
}

}  // namespace zantaro::core::api_server
