#include "api_server/endpoints.h"

#include "api_client/service_client.h"
#include "api_server/requests.h"
#include "app_channel.h"
#include "mgr/forwards.h"
#include "mgr/registry.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/history_file.h"
#include "utils/logger.h"
#include "utils/when_all.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <variant>

namespace zantaro::core::api_server {

namespace asio = boost::asio;

namespace {

using ordered_json = nlohmann::ordered_json;

// Whether `num` ports from `port` on end past the range. Both numbers come
// from the client, so their sum may leave 64 bits; it is taken without overflow.
bool endsPastRange(int64_t port, int64_t num, const PortRange& range) {
    int64_t end = 0;
    if (__builtin_add_overflow(port, num, &end)) return num > 0;
    return end > range.startPort + range.portCount;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// The ports a "ports" value names: "all" (every port of the range) or a
// comma-separated list, each port once; entries that are no port, or that
// `usable` turns down, are named with the reason in `refused`.
struct PortList {
    std::vector<int64_t> taken;
    std::vector<std::string> refused;
};

PortList portsToTake(const std::string& ports, const PortRange& range,
                     const std::function<bool(int64_t)>& usable) {
    PortList list;
    auto take = [&list](int64_t port) {
        if (std::find(list.taken.begin(), list.taken.end(), port) == list.taken.end()) list.taken.push_back(port);
    };
    if (ports == "all") {
        for (int64_t port = range.startPort; port < range.startPort + range.portCount; ++port) take(port);
        return list;
    }
    for (const auto& entry : split(ports, ',')) {
        const int64_t port = decimalNumber(entry);
        if (!isTcpPort(port)) {
            list.refused.push_back("\"" + entry + "\" (not a port)");
        } else if (!usable(port)) {
            list.refused.push_back(entry + " (outside the port range)");
        } else {
            take(port);
        }
    }
    return list;
}

// "Success" when all that was asked for was done; else how much was, and
// what was refused and why (the first few reasons).
std::string outcomeMessage(const std::string& done, size_t count, size_t asked,
                           const std::vector<std::string>& refused) {
    if (count >= asked) return kSuccess;
    std::string message = done + " " + std::to_string(count) + " of " + std::to_string(asked);
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < refused.size() && i < kShown; ++i) message += (i == 0 ? "; refused: " : ", ") + refused[i];
    if (refused.size() > kShown) message += " and " + std::to_string(refused.size() - kShown) + " more";
    return message;
}

RouteResult reply(LogRequestResponse response) {
    return {std::move(response), {}};
}

// Serves one route: its typed request is read first, and a request refused
// there is answered from the one table of refusals.
template <typename Request>
using Parse = Parsed<Request> (*)(const Query&);
template <typename Request>
using Handle = asio::awaitable<RouteResult> (*)(ApiRequest, Request);

template <typename Request>
asio::awaitable<RouteResult> serveTyped(Parse<Request> parse, Handle<Request> handle, ApiRequest request) {
    Parsed<Request> parsed = parse(request.query);
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) co_return reply(refusalReply(request.mode, *refusal));
    auto handling = handle(std::move(request), std::get<Request>(std::move(parsed)));
    co_return co_await std::move(handling);
}

template <typename Request>
Handler route(Parse<Request> parse, Handle<Request> handle) {
    return [parse, handle](ApiRequest request) { return serveTyped(parse, handle, std::move(request)); };
}

// The history record of a "/api/proxy" request, written after its reply.
std::function<void(const LogRequestResponse&)> recordHistory(const ApiRequest& request,
                                                             std::vector<api::ProxyConnectionServer> proxies) {
    return
        [url = request.target, method = request.method, proxies = std::move(proxies)](const LogRequestResponse& sent) {
            ordered_json record;
            record["request"] = {{"url", url}, {"method", method}};
            ordered_json response;
            response["status_code"] = sent.StatusCode;
            response["body"] = sent.Body;
            response["content_type"] = sent.ContentType;
            record["response"] = std::move(response);
            record["source"] = "manual";
            if (proxies.empty()) {
                record["proxies"] = nullptr;
            } else {
                ordered_json list = ordered_json::array();
                for (const auto& p : proxies) {
                    ordered_json entry;
                    entry["region"] = p.Region;
                    entry["publicIp"] = p.PublicIp;
                    entry["city"] = p.City;
                    entry["ip"] = p.Ip;
                    entry["proxyId"] = p.ProxyId;
                    entry["id"] = p.Id;
                    list.push_back(std::move(entry));
                }
                record["proxies"] = std::move(list);
            }
            record["request_time"] = clock::nowMs();
            History::instance().writeLogHistory(record.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        };
}

asio::awaitable<RouteResult> proxyApiPorts(ApiRequest request, ProxyRequest asked) {
    const PortRange range = Settings::instance().portRange();
    struct PortCT {
        int64_t Port;
        std::string CT;
    };
    std::vector<PortCT> entries;
    ListForwardResult bound;
    for (const auto& entry : split(asked.ports, ',')) {
        const auto parts = split(entry, '-');
        if (parts.empty() || parts.size() > 2) {
            bound.refused.push_back("\"" + entry + "\" (not a port entry)");
            continue;
        }
        const int64_t port = decimalNumber(parts[0]);
        if (!inRange(port, range)) {
            bound.refused.push_back(entry + " (outside the port range)");
            continue;
        }
        bool seen = false;
        for (const auto& kept : entries) seen = seen || kept.Port == port;
        if (!seen) entries.push_back({port, parts.size() == 2 ? parts[1] : std::string()});
    }
    // A port listed twice is asked for once.
    const size_t requestedEntries = entries.size() + bound.refused.size();

    std::string lastError;
    bool anySuccess = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        ListFilter filter;
        filter.countryCode = entries[i].CT;
        filter.plan = asked.filter.plan;
        auto forwarding = asked.today
                              ? CreateListLocalTodayIndex(0, "api", filter, 1, entries[i].Port, static_cast<int64_t>(i))
                              : CreateListLocal("api", filter, 1, entries[i].Port);
        ListForwardResult result = co_await std::move(forwarding);
        bound.endpoints.insert(bound.endpoints.end(), result.endpoints.begin(), result.endpoints.end());
        bound.ports.insert(bound.ports.end(), result.ports.begin(), result.ports.end());
        bound.refused.insert(bound.refused.end(), result.refused.begin(), result.refused.end());
        if (!result.endpoints.empty() && result.error.empty()) {
            anySuccess = true;
        } else if (!result.error.empty()) {
            lastError = result.error;
            bound.refused.push_back(std::to_string(entries[i].Port) + " (" + result.error + ")");
        }
    }
    // A later port may have taken the proxy of an earlier one: the reply
    // names only the ports that still carry a forward.
    dropEndedForwards(bound);
    RouteResult out;
    if (anySuccess) {
        out.reply =
            responseResultPorts(request.mode, bound.endpoints,
                                outcomeMessage("Bound", bound.endpoints.size(), requestedEntries, bound.refused));
    } else if (!lastError.empty()) {
        out.reply = responseMessage(request.mode, lastError, 400);
    } else {
        out.reply = refusalReply(request.mode, Refusal::NothingBound);
    }
    out.afterReply = recordHistory(request, {});
    co_return out;
}

asio::awaitable<RouteResult> proxyAPI(ApiRequest request, ProxyRequest asked) {
    const PortRange range = Settings::instance().portRange();
    const std::string& t = request.mode;
    if (!asked.ports.empty()) {
        auto byPorts = proxyApiPorts(std::move(request), std::move(asked));
        co_return co_await std::move(byPorts);
    }
    // Refusals of this route are recorded in the history too.
    RouteResult out;
    out.afterReply = recordHistory(request, {});
    const int64_t num = asked.num;
    const int64_t port = asked.port;
    if (endsPastRange(port, num, range) || port == 0 || num == 0 || num >= 2000) {
        out.reply = refusalReply(t, Refusal::TooManyExtractions);
        co_return out;
    }
    if (t != "1" && t != "2") {
        out.reply = refusalReply(t, Refusal::BadReplyMode);
        co_return out;
    }
    auto forwarding = asked.today ? CreateListLocalToday(0, "api", asked.filter, num, port)
                                  : CreateListLocal("api", asked.filter, num, port);
    ListForwardResult result = co_await std::move(forwarding);
    if (!result.error.empty()) {
        out.reply = responseMessage(t, result.error, 400);
        co_return out;
    }
    const auto count = static_cast<size_t>(num > 0 ? num : range.portCount);
    out.reply = responseResultPorts(t, result.endpoints,
                                    outcomeMessage("Bound", result.endpoints.size(), count, result.refused));
    out.afterReply = recordHistory(request, result.entries);
    co_return out;
}

asio::awaitable<RouteResult> proxyTodayList(ApiRequest request, TodayListRequest asked) {
    auto requesting = api::RequestTodayList(0, asked.filter);
    auto items = co_await std::move(requesting);
    if (!items.ok()) {
        log::line(items.error);
        co_return reply(refusalReply(request.mode, Refusal::TryAgain));
    }
    co_return reply(responseProxyIds(request.mode, items.value, Registry::instance().GetMapConfig()));
}

asio::awaitable<RouteResult> forwardSpecialIP(ApiRequest request, ForwardRequest asked) {
    auto forwarding =
        SyncCreateLocalProxy(asked.port, asked.id, Settings::instance().clientCountryCode.get(), asked.plan);
    std::string error = co_await std::move(forwarding);
    if (!error.empty()) {
        log::line(error);
        co_return reply(refusalReply(request.mode, Refusal::ForwardFailed));
    }
    co_return reply(responseMessage(request.mode, kSuccess, 200));
}

asio::awaitable<RouteResult> freePortAPI(ApiRequest request, PortsRequest asked) {
    const PortRange range = Settings::instance().portRange();
    auto& registry = Registry::instance();
    // Any forwarded port can be freed, also one a range change left outside.
    auto freeable = [&](int64_t port) { return inRange(port, range) || registry.IsInstanceRunning(port); };
    PortList ports = portsToTake(asked.ports, range, freeable);
    if (asked.ports == "all") {
        for (const auto& record : registry.GetConfigs()) {
            if (!inRange(record.Index, range)) ports.taken.push_back(record.Index);
        }
    }
    for (int64_t port : ports.taken) {
        auto killing = registry.KillInstance(port);
        co_await std::move(killing);
        UpdateOnProxyState(port, false);
    }
    const size_t named = ports.taken.size() + ports.refused.size();
    const std::string message = outcomeMessage("Freed", ports.taken.size(), named, ports.refused);
    co_return reply(responseMessage(request.mode, message, ports.taken.empty() && !ports.refused.empty() ? 406 : 200));
}

asio::awaitable<RouteResult> setPortRangeAPI(ApiRequest request, PortRangeRequest asked) {
    const int64_t startPort = asked.startPort;
    const int64_t count = asked.count;
    channel::SendSettingPortChange(std::to_string(startPort) + ":" + std::to_string(count));
    std::string refusal;
    auto changing = Registry::instance().ChangeSetting(startPort, count,
                                                       Settings::instance().portRange().addressFormat, &refusal);
    const bool changed = co_await std::move(changing);
    if (changed) co_return reply(responseMessage(request.mode, kSuccess, 200));
    auto probing = Registry::instance().TestEnv();
    const bool environmentWorks = co_await std::move(probing);
    // A range refused as a whole says why; one that failed port by port has
    // its ports' errors in the log.
    const std::string message = refusal.empty() ? std::string(kSomePortError) : refusal;
    co_return reply(responseMessage(request.mode, message, environmentWorks ? 203 : 201));
}

asio::awaitable<RouteResult> portStatusAPI(ApiRequest request, NoParameters) {
    co_return reply(responsePortStatus(request.mode, Registry::instance().GetConfigs()));
}

struct CheckResults {
    std::mutex mutex;
    std::map<int64_t, bool> healthy;
};

// Tests run side by side, at most this many at once: a check of every port
// of a large range would otherwise open a stream or a connection to every
// upstream at the same moment.
constexpr size_t kChecksAtOnce = 64;

// One of the checkers: takes the next port to test until none is left.
asio::awaitable<void> checkInTurn(std::shared_ptr<CheckResults> results, std::shared_ptr<std::vector<int64_t>> ports,
                                  std::shared_ptr<std::atomic<size_t>> next) {
    for (size_t i = (*next)++; i < ports->size(); i = (*next)++) {
        auto testing = Registry::instance().TestProxy((*ports)[i]);
        const bool online = co_await std::move(testing);
        std::lock_guard lock(results->mutex);
        results->healthy[(*ports)[i]] = online;
    }
}

asio::awaitable<RouteResult> portCheckAPI(ApiRequest request, PortsRequest asked) {
    auto results = std::make_shared<CheckResults>();
    const PortRange range = Settings::instance().portRange();
    auto inside = [&range](int64_t port) { return inRange(port, range); };
    auto ports = std::make_shared<std::vector<int64_t>>(portsToTake(asked.ports, range, inside).taken);
    for (int64_t port : *ports) results->healthy[port] = false;
    auto next = std::make_shared<std::atomic<size_t>>(0);
    std::vector<asio::awaitable<void>> checks;
    for (size_t i = 0; i < std::min(ports->size(), kChecksAtOnce); ++i) checks.push_back(checkInTurn(results, ports, next));
    auto checking = whenAll(std::move(checks));
    co_await std::move(checking);
    std::lock_guard lock(results->mutex);
    co_return reply(responseTestResult(request.mode, results->healthy));
}

}  // namespace

Routes endpointRoutes() {
    return {
        {"/api/proxy", route(parseProxyRequest, proxyAPI)},
        {"/api/port_free", route(parsePortsRequest, freePortAPI)},
        {"/api/set_port_range", route(parsePortRangeRequest, setPortRangeAPI)},
        {"/api/port_status", route(parseNoParameters, portStatusAPI)},
        {"/api/port_check", route(parsePortsRequest, portCheckAPI)},
        {"/api/today_list", route(parseTodayListRequest, proxyTodayList)},
        {"/api/forward", route(parseForwardRequest, forwardSpecialIP)},
    };
}

}  // namespace zantaro::core::api_server
