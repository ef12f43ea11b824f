#include "api_server/endpoints.h"

#include "api_client/service_client.h"
#include "api_server/range_refusal.h"
#include "api_server/requests.h"
#include "app_channel.h"
#include "core_error.h"
#include "mgr/busy_port_lookup.h"
#include "mgr/forwards.h"
#include "mgr/registry.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/clock.h"
#include "utils/history_file.h"
#include "utils/logger.h"
#include "utils/when_all.h"
#include "zantaro/text_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <variant>

namespace zantaro::core::api_server {

namespace asio = boost::asio;

namespace {

using ordered_json = nlohmann::ordered_json;

// What a request did and what it left undone, as the JSON reply's message
// (and, for "/api/proxy", the history) says it; a text reply lists only what
// was done. "Success" when all that was asked for was done and nothing else
// ended; else how much was, what was refused, ended or left out and why (the
// first few of each), and a note.
struct Outcome {
    explicit Outcome(std::string verb) : verb(std::move(verb)) {}

    std::string verb;  // "Bound", "Freed", "Checked"
    size_t done = 0;
    size_t asked = 0;
    std::vector<std::string> refused;  // could not be done, each with the reason
    std::vector<std::string> ended;    // older forwards the request ended, each with where its proxy went
    std::vector<std::string> skipped;  // left out, each with the reason
    std::string note;

    std::string message() const {
        if (done >= asked && ended.empty()) return kSuccess;
        std::string text = verb + " " + std::to_string(done) + " of " + std::to_string(asked);
        appendList(text, "refused", refused);
        appendList(text, "ended", ended);
        appendList(text, "skipped", skipped);
        if (!note.empty()) text += "; " + note;
        return text;
    }

private:
    static void appendList(std::string& text, const char* what, const std::vector<std::string>& items) {
        if (!items.empty()) text += std::string("; ") + what + ": " + listFirst(items);
    }
};

// The ports a ports request names: every port of the range for "all", else
// each listed port that `usable` takes; the others, and repeated entries,
// are left out and named.
Outcome portsToTake(const char* verb, const PortsRequest& asked, const PortRange& range,
                    const std::function<bool(int64_t)>& usable, std::vector<int64_t>& taken) {
    Outcome outcome(verb);
    outcome.skipped = asked.skipped;
    if (asked.all) {
        for (int64_t port = range.startPort; port < range.startPort + range.portCount; ++port) taken.push_back(port);
    }
    for (int64_t port : asked.ports) {
        if (usable(port)) {
            taken.push_back(port);
        } else {
            outcome.skipped.push_back(std::to_string(port) + " (outside the port range)");
        }
    }
    return outcome;
}

RouteResult reply(LogRequestResponse response) {
    return {std::move(response), {}};
}

// The history record of a "/api/proxy" request, written after its reply.
// `outcome` is what the request did, as the JSON reply's message says it
// ("Success", or "Bound 2 of 3; refused: ..."), for a request that reached
// its ports: a text reply names only the bound ports, so the record says
// the rest in "outcome", last of its keys (readers of older records, which
// have none, read on).
std::function<void(const LogRequestResponse&)> recordHistory(const ApiRequest& request,
                                                             std::vector<api::ProxyConnectionServer> proxies,
                                                             std::string outcome = {}) {
    return [url = request.target, method = request.method, proxies = std::move(proxies),
            outcome = std::move(outcome)](const LogRequestResponse& sent) {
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
        if (!outcome.empty()) record["outcome"] = outcome;
        History::instance().writeRecord(record);
    };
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

// A route whose every request reaches the history, refused ones too.
template <typename Request>
asio::awaitable<RouteResult> serveRecorded(Parse<Request> parse, Handle<Request> handle, ApiRequest request) {
    auto serving = serveTyped(parse, handle, request);
    RouteResult out = co_await std::move(serving);
    if (!out.afterReply) out.afterReply = recordHistory(request, {});
    co_return out;
}

template <typename Request>
Handler recordedRoute(Parse<Request> parse, Handle<Request> handle) {
    return [parse, handle](ApiRequest request) { return serveRecorded(parse, handle, std::move(request)); };
}

asio::awaitable<RouteResult> proxyApiPorts(ApiRequest request, ProxyRequest asked) {
    // Each port is a request of its own: the service's word on one is said
    // with the port among the refused, not again for them all.
    ListForwardResult bound;
    bound.window = static_cast<int64_t>(asked.ports.size());
    std::string lastError;
    std::string lastFailure;
    std::vector<std::string> kept;  // each port refused only because a saved forward waits for it
    bool anySuccess = false;
    for (size_t i = 0; i < asked.ports.size(); ++i) {
        const PortCT& entry = asked.ports[i];
        ListFilter filter;
        filter.countryCode = entry.CT;
        filter.plan = asked.filter.plan;
        auto forwarding = asked.today
                              ? CreateListLocalTodayIndex(0, "api", filter, 1, entry.Port, static_cast<int64_t>(i))
                              : CreateListLocal("api", filter, 1, entry.Port);
        ListForwardResult result = co_await std::move(forwarding);
        bound.endpoints.insert(bound.endpoints.end(), result.endpoints.begin(), result.endpoints.end());
        bound.ports.insert(bound.ports.end(), result.ports.begin(), result.ports.end());
        bound.refused.insert(bound.refused.end(), result.refused.begin(), result.refused.end());
        bound.entries.insert(bound.entries.end(), result.entries.begin(), result.entries.end());
        for (const EndedForward& ended : result.ended) noteEnded(bound.ended, ended);
        if (!result.endpoints.empty() && result.error.empty()) {
            anySuccess = true;
        } else if (!result.error.empty()) {
            lastError = result.error;
            lastFailure = result.failure;
            if (!result.kept.empty()) kept.push_back(result.kept);
            // The port's own refusal (its holder) says it already: named once.
            if (result.refused.empty()) {
                bound.refused.push_back(std::to_string(entry.Port) + " (" + result.failure + ")");
            }
        } else if (result.refused.empty()) {
            const std::string note = shortfallOf(result);
            bound.refused.push_back(std::to_string(entry.Port) + " (" + (note.empty() ? "not bound" : note) + ")");
        }
    }
    // A later port may have taken the proxy of an earlier one: the reply
    // lists only the ports that still carry a forward, and names the others
    // with where their proxy went.
    dropEndedForwards(bound);
    // One line for the request, however many lists it took.
    if (!anySuccess) bound.failure = lastFailure;
    tellListOutcome(bound);
    Outcome outcome("Bound");
    outcome.done = bound.endpoints.size();
    outcome.asked = asked.ports.size() + asked.skipped.size();
    outcome.refused = std::move(bound.refused);
    outcome.ended = describeEach(bound.ended);
    outcome.skipped = std::move(asked.skipped);
    const std::string done = outcome.message();
    RouteResult out;
    if (anySuccess) {
        out.reply = responseResultPorts(request.mode, bound.endpoints, done);
    } else if (!kept.empty() && kept.size() == asked.ports.size()) {
        out.reply = refusalReply(request.mode, Refusal::PortKept, listFirst(kept));
    } else if (!lastError.empty()) {
        out.reply = responseMessage(request.mode, lastError, 400);
    } else {
        out.reply = refusalReply(request.mode, Refusal::NothingBound, done);
    }
    out.afterReply = recordHistory(request, std::move(bound.entries), done);
    co_return out;
}

asio::awaitable<RouteResult> proxyAPI(ApiRequest request, ProxyRequest asked) {
    if (asked.byPorts) {
        auto byPorts = proxyApiPorts(std::move(request), std::move(asked));
        co_return co_await std::move(byPorts);
    }
    auto forwarding = asked.today ? CreateListLocalToday(0, "api", asked.filter, asked.num, asked.port)
                                  : CreateListLocal("api", asked.filter, asked.num, asked.port);
    ListForwardResult result = co_await std::move(forwarding);
    tellListOutcome(result);
    RouteResult out;
    std::string done;
    if (result.error.empty()) {
        Outcome outcome("Bound");
        outcome.done = result.endpoints.size();
        outcome.asked = static_cast<size_t>(asked.num);
        outcome.refused = result.refused;
        outcome.ended = describeEach(result.ended);
        outcome.note = shortfallOf(result);
        done = outcome.message();
        out.reply = responseResultPorts(request.mode, result.endpoints, done);
    } else if (!result.kept.empty()) {
        // The script frees the port first when it means to replace that forward.
        out.reply = refusalReply(request.mode, Refusal::PortKept, result.kept);
    } else {
        out.reply = responseMessage(request.mode, result.error, 400);
    }
    out.afterReply = recordHistory(request, result.entries, std::move(done));
    co_return out;
}

asio::awaitable<RouteResult> proxyTodayList(ApiRequest request, TodayListRequest asked) {
    auto requesting = api::RequestTodayList(0, asked.filter);
    auto items = co_await std::move(requesting);
    if (!items) {
        log::line(items.error());
        co_return reply(refusalReply(request.mode, Refusal::TryAgain));
    }
    co_return reply(responseProxyIds(request.mode, *items, Registry::instance().GetMapConfig()));
}

asio::awaitable<RouteResult> forwardSpecialIP(ApiRequest request, ForwardRequest asked) {
    auto forwarding =
        SyncCreateLocalProxy(asked.port, asked.id, Settings::instance().clientCountryCode.get(), asked.plan);
    const CoreResult<void> done = co_await std::move(forwarding);
    if (done) co_return reply(responseMessage(request.mode, kSuccess, 200));
    if (done.error().kind == ErrorKind::PortWaiting) {
        // The script frees the port first when it means to replace that forward.
        co_return reply(refusalReply(request.mode, Refusal::PortKept, done.error().detail));
    }
    co_return reply(refusalReply(request.mode, Refusal::ForwardFailed, describe(done.error())));
}

asio::awaitable<std::map<int64_t, std::string>> holdersOf(std::set<int64_t> ports) {
    co_return busyPortCausesOf(ports);
}

bool carriesForward(int64_t port) {
    const auto& registry = Registry::instance();
    return registry.IsInstanceRunning(port) || registry.isWaiting(port);
}

// The ports of a list that carry no forward, each with why there is nothing
// to free: a port the core holds is the user's but empty; one it does not
// hold is not the user's at all (another program has it, named with its
// holder, which is learnt in one look off the API's threads).
asio::awaitable<std::vector<std::string>> nothingToFree(std::vector<int64_t> ports) {
    std::vector<std::string> why;
    std::set<int64_t> notOurs;
    for (int64_t port : ports) {
        if (!Registry::instance().holds(port)) notOurs.insert(port);
    }
    std::map<int64_t, std::string> holders;
    if (!notOurs.empty()) {
        holders = co_await asio::co_spawn(blockingPool(), holdersOf(notOurs), asio::use_awaitable);
    }
    for (int64_t port : ports) {
        std::string reason = "no forward on it: nothing to free";
        if (notOurs.contains(port)) {
            const auto holder = holders.find(port);
            reason = "not the user's port: " +
                     (holder == holders.end() ? std::string("the core does not hold it") : holder->second);
        }
        why.push_back(std::to_string(port) + " (" + reason + ")");
    }
    co_return why;
}

asio::awaitable<RouteResult> freePortAPI(ApiRequest request, PortsRequest asked) {
    const PortRange range = Settings::instance().portRange();
    auto& registry = Registry::instance();
    // Any forwarded port can be freed, also one a range change left outside.
    auto freeable = [&](int64_t port) { return inRange(port, range) || carriesForward(port); };
    std::vector<int64_t> ports;
    Outcome outcome = portsToTake("Freed", asked, range, freeable, ports);
    std::vector<int64_t> withoutForward;
    if (asked.all) {
        for (const auto& record : registry.GetConfigs()) {
            if (!inRange(record.Index, range)) ports.push_back(record.Index);
        }
        for (const auto& waiting : registry.waitingForwards()) {
            if (!inRange(waiting.record.Index, range)) ports.push_back(waiting.record.Index);
        }
    } else {
        // A port the list names is freed only where there is a forward to end.
        std::erase_if(ports, [&](int64_t port) {
            if (carriesForward(port)) return false;
            withoutForward.push_back(port);
            return true;
        });
    }
    // Every forward the request ends is saved in one write as it ends.
    auto killing = registry.KillInstances(ports);
    co_await std::move(killing);
    for (int64_t port : ports) UpdateOnProxyState(port, false);
    auto naming = nothingToFree(std::move(withoutForward));
    outcome.refused = co_await std::move(naming);
    outcome.done = ports.size();
    outcome.asked = ports.size() + outcome.refused.size() + outcome.skipped.size();
    if (ports.empty() && !outcome.refused.empty()) {
        co_return reply(refusalReply(request.mode, Refusal::NothingFreed, outcome.message()));
    }
    co_return reply(responseMessage(request.mode, outcome.message(), 200));
}

// The ports of the range the core has no socket on, with who holds each.
// Who holds a port is slow to learn (a read of the kernel's tables and a
// walk of /proc): it is learnt in one look, off the API's threads.
asio::awaitable<std::string> unheldPortsOfRange(int64_t startPort, int64_t count) {
    std::set<int64_t> unheld;
    for (int64_t port = startPort; port < startPort + count; ++port) {
        if (!Registry::instance().holds(port)) unheld.insert(port);
    }
    if (unheld.empty()) co_return std::string();
    auto looking = lookUpBusyPorts(unheld);
    const auto causes = co_await std::move(looking);
    co_return rangeRefusalReason(unheld, causes);
}

asio::awaitable<RouteResult> setPortRangeAPI(ApiRequest request, PortRangeRequest asked) {
    const int64_t startPort = asked.startPort;
    const int64_t count = asked.count;
    const std::string format = Settings::instance().portRange().addressFormat;
    // The window's own listener leaves the range first, as it does for a
    // range the window sets: the core holds that port with the others.
    auto leaving =
        channel::AppChannel::instance().moveListenerOutside(startPort, count, Timeouts::current().appListenerMovesOut);
    co_await std::move(leaving);
    // The window follows the range it is sent by asking for it too.
    Registry::instance().windowFollows({startPort, count, format});
    channel::SendSettingPortChange(std::to_string(startPort) + ":" + std::to_string(count));
    std::string refusal;
    auto changing = Registry::instance().ChangeSetting(startPort, count, format, &refusal, Registry::Asker::Script);
    // The range as it stands: one asked again while a port of it is not
    // held fails as it did the first time.
    const bool changed = co_await std::move(changing);
    if (changed) co_return reply(responseMessage(request.mode, kSuccess, 200));
    auto probing = Registry::instance().TestEnv();
    const bool environmentWorks = co_await std::move(probing);
    const int64_t status = environmentWorks ? 203 : 201;
    // A range refused as a whole says why; one that failed port by port
    // names its ports and their holders below the line scripts read.
    if (!refusal.empty()) co_return reply(responseMessage(request.mode, refusal, status));
    auto naming = unheldPortsOfRange(startPort, count);
    const std::string reason = co_await std::move(naming);
    if (reason.empty()) co_return reply(responseMessage(request.mode, kSomePortError, status));
    co_return reply(responseFailure(request.mode, kSomePortError, status, reason));
}

asio::awaitable<RouteResult> portStatusAPI(ApiRequest request, NoParameters) {
    auto& registry = Registry::instance();
    co_return reply(responsePortStatus(request.mode, registry.GetConfigs(), registry.waitingForwards()));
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
    std::vector<int64_t> taken;
    Outcome outcome = portsToTake("Checked", asked, range, inside, taken);
    // Only a forward is online or offline, as the window's Test says: a
    // port without one is said to have none, and nothing is sent for it.
    auto ports = std::make_shared<std::vector<int64_t>>();
    std::set<int64_t> unforwarded;
    for (int64_t port : taken) {
        results->healthy[port] = false;
        if (carriesForward(port)) {
            ports->push_back(port);
        } else {
            unforwarded.insert(port);
        }
    }
    auto next = std::make_shared<std::atomic<size_t>>(0);
    {
        // Every port the check turns, by its test or by the failure its test
        // reports, is saved in one write as the check ends.
        const Registry::ChangeBatch batch;
        std::vector<asio::awaitable<void>> checks;
        for (size_t i = 0; i < std::min(ports->size(), kChecksAtOnce); ++i) {
            checks.push_back(checkInTurn(results, ports, next));
        }
        auto checking = whenAll(std::move(checks));
        co_await std::move(checking);
    }
    outcome.done = taken.size();
    outcome.asked = taken.size() + outcome.skipped.size();
    std::lock_guard lock(results->mutex);
    co_return reply(responseTestResult(request.mode, results->healthy, outcome.message(), unforwarded));
}

}  // namespace

Routes endpointRoutes() {
    // Only the port status reads what the core already holds. A port check
    // sends traffic through every paid upstream it tests and saves what it
    // finds; the Today list asks the service on the user's account.
    return {
        {"/api/proxy", {recordedRoute(parseProxyRequest, proxyAPI), RouteEffect::Acts}},
        {"/api/port_free", {route(parsePortsRequest, freePortAPI), RouteEffect::Acts}},
        {"/api/set_port_range", {route(parsePortRangeRequest, setPortRangeAPI), RouteEffect::Acts}},
        {"/api/port_status", {route(parseNoParameters, portStatusAPI), RouteEffect::ReadsOnly}},
        {"/api/port_check", {route(parsePortsRequest, portCheckAPI), RouteEffect::Acts}},
        {"/api/today_list", {route(parseTodayListRequest, proxyTodayList), RouteEffect::Acts}},
        {"/api/forward", {route(parseForwardRequest, forwardSpecialIP), RouteEffect::Acts}},
    };
}

}  // namespace zantaro::core::api_server
