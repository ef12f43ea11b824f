#include "mgr/forwards.h"

#include "api_client/service_client.h"
#include "app_channel.h"
#include "descriptor_limit.h"
#include "listen_address.h"
#include "log_text.h"
#include "mgr/busy_port_lookup.h"
#include "mgr/data_file.h"
#include "mgr/port_owner.h"
#include "mgr/registry.h"
#include "runtime.h"
#include "settings.h"
#include "utils/clock.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"
#include "utils/uuid.h"
#include "zantaro/ended_forwards.h"
#include "zantaro/service_limits.h"
#include "zantaro/text_list.h"

#include <algorithm>
#include <optional>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

api::ProxyInfo metricIdentity(const api::ProxyConnectionServer& entry, const std::string& upstreamUrl) {
    return {entry.ProxyId, entry.PublicIp, entry.CountryCode, upstreamUrl, newUuid(), clock::nowMs()};
}

std::string originOf(const api::ProxyConnectionServer& entry) {
    return entry.ProxyId.empty() ? entry.Id : entry.ProxyId;
}

// Fills in what the registry left empty in a fresh record.
void completeRecord(ProxyConfig& record, const std::string& proxyId, const std::string& plan,
                    const api::ProxyConnectionServer& entry) {
    record.ProxyId = proxyId;
    record.Plan = plan;
    record.CountryCode = entry.CountryCode;
    record.PublicIp = entry.PublicIp;
    record.City = entry.City;
    record.ClientCountryCode = Settings::instance().clientCountryCode.get();
    record.OriginProxyId = originOf(entry);
    record.ServerId = entry.Id;
}

// An upstream proxy is forwarded on one port only: the newest forward wins.
// The ports whose forward it ended.
asio::awaitable<std::vector<int64_t>> sweepDuplicates(int64_t port, const api::ProxyConnectionServer& entry) {
    // A saved forward still waiting for its port is an older one too: it
    // would come back beside the new one.
    std::vector<int64_t> older = Registry::instance().portsOfProxy(entry.ProxyId);
    std::erase(older, port);
    for (int64_t stale : older) {
        auto killing = Registry::instance().KillInstance(stale);
        co_await std::move(killing);
    }
    co_return older;
}

// Why a new forward may not take the port: a saved forward waits for it.
// Empty when none does.
std::string waitingRefusalAt(int64_t port) {
    auto waiting = Registry::instance().waitingAt(port);
    return waiting ? waitingRefusal(*waiting) : std::string();
}

// The error a single forward on such a port ends with; none when no saved
// forward waits for the port.
std::optional<CoreError> waitingErrorAt(int64_t port) {
    std::string refusal = waitingRefusalAt(port);
    if (refusal.empty()) return std::nullopt;
    return CoreError{ErrorKind::PortWaiting, "port " + std::to_string(port) + " is " + refusal};
}

// Binds one entry on one port and completes its record; answers the ports of
// the older forwards of the same upstream proxy that it ended. The record is
// gone when a kill came in between.
asio::awaitable<CoreResult<std::vector<int64_t>>> bindEntry(int64_t port, const std::string& proxyId,
                                                            const std::string& plan,
                                                            const api::ProxyConnectionServer& entry) {
    auto& registry = Registry::instance();
    // Only the user replaces a saved forward, by ending it first.
    if (auto refusal = waitingErrorAt(port)) co_return Unexpected{std::move(*refusal)};
    const std::string localAddress = formatListenAddress(Settings::instance().portRange().addressFormat, port);
    const std::string upstreamUrl = upstreamUrlFor(entry);
    auto creating = registry.CreateInstance(port, upstreamUrl, entry.Username, entry.Password, localAddress,
                                            Settings::instance().clientTech.get(), metricIdentity(entry, upstreamUrl));
    auto created = co_await std::move(creating);
    if (!created) co_return Unexpected{created.error()};

    auto sweeping = sweepDuplicates(port, entry);
    std::vector<int64_t> ended = co_await std::move(sweeping);
    registry.updateRecord(port, [&](ProxyConfig& record) { completeRecord(record, proxyId, plan, entry); });
    co_return std::move(ended);
}

// The log and the application hear which forwards a request ended, once.
void tellEnded(const std::vector<EndedForward>& ended) {
    if (ended.empty()) return;
    const std::string text = listFirst(describeEach(ended));
    log::line("Forwards ended, their proxies forwarded on newer ports: " + text);
    channel::SendProxyError(std::string(zantaro::channel::kEndedForwardsKey) + ":" + text);
}

struct Window {
    int64_t start;
    int64_t size;
};

// The numbers come from the C boundary and the local API: the window is kept
// to TCP ports, so no sum leaves 64 bits and no walk goes on past port 65535
// while the manager lock is held.
Window windowOf(int64_t startPort, int64_t size) {
    const PortRange range = Settings::instance().portRange();
    Window window{startPort > 0 ? startPort : range.startPort, size > 0 ? size : range.portCount};
    if (!isTcpPort(window.start)) return {window.start, 0};
    window.size = std::min(window.size, kLastTcpPort - window.start + 1);
    return window;
}

// A port a list forward may bind: the core holds it and no saved forward
// waits for it.
bool bindable(int64_t port) {
    const PortState state = Registry::instance().state(port);
    return state == PortState::Held || state == PortState::Forwarded;
}

std::string notFreeText(int64_t port) {
    return std::to_string(port) + " (not free)";
}

// Names who holds each busy port of the list's window (or what), for all of
// them at once, in what the result says was refused; the entries it named.
// A port the list could not bind says its holder behind its own reason.
asio::awaitable<std::vector<std::string>> nameBusyPorts(ListForwardResult& result) {
    std::vector<std::string> named;
    auto looking = lookUpBusyPorts({result.busy.begin(), result.busy.end()});
    const auto causes = co_await std::move(looking);
    for (const auto& [port, cause] : causes) {
        const std::string opening = std::to_string(port) + " (";
        const auto entry = std::find_if(result.refused.begin(), result.refused.end(),
                                        [&opening](const std::string& text) { return text.starts_with(opening); });
        if (entry == result.refused.end()) continue;
        if (*entry == notFreeText(port)) {
            *entry = opening + "not free: " + cause + ")";
        } else {
            entry->insert(entry->size() - 1, "; " + cause);
        }
        named.push_back(*entry);
    }
    co_return named;
}

// Counts the bindable ports of the window; the others are named in the result.
int64_t heldPorts(const Window& window, ListForwardResult& result) {
    int64_t held = 0;
    for (int64_t port = window.start; port < window.start + window.size; ++port) {
        if (bindable(port)) {
            ++held;
        } else if (std::string refusal = waitingRefusalAt(port); !refusal.empty()) {
            result.refused.push_back(std::to_string(port) + " (" + refusal + ")");
        } else {
            result.refused.push_back(notFreeText(port));
            result.busy.push_back(port);
        }
    }
    return held;
}

// Forwards made before that have not opened their upstream connection yet:
// each opens it when a client first comes, so the descriptors are theirs.
constexpr const char* kUnusedForwardsNeed = "for forwards made before that open their connection when first used";

// Held ports of the window without a forward: each forward made there adds
// a descriptor (its QUIC connection's socket) once a client comes; one that
// replaces a forward takes the old one's place.
uint64_t newForwards(const Window& window) {
    uint64_t count = 0;
    for (int64_t port = window.start; port < window.start + window.size; ++port) {
        count += bindable(port) && !Registry::instance().IsInstanceRunning(port);
    }
    return count;
}

// Walks the window for the next held port; the window's last port is
// start + size itself. Each port passed over is printed once. The window is
// the range in force at the first look, made under the manager lock: a list
// whose answer came after a range change binds in the range the user has now.
class PortSearch {
public:
    PortSearch(int64_t startPort, int64_t size) : startPort_(startPort), size_(size) {}

    std::optional<int64_t> next() {
        if (!window_) {
            window_ = windowOf(startPort_, size_);
            candidate_ = window_->start;
        }
        // The search may look one past the window's end, never past the last port.
        while (candidate_ <= std::min(window_->start + window_->size, kLastTcpPort)) {
            const int64_t port = candidate_++;
            if (bindable(port)) return port;
            log::out("Can't open port " + std::to_string(port) + "\n");
        }
        return std::nullopt;
    }

private:
    int64_t startPort_;
    int64_t size_;
    std::optional<Window> window_;
    int64_t candidate_ = 0;
};

// How many ports of a list's window are held, as it stands before the
// service is asked; with none held the list ends at once and the
// application is told so.
asio::awaitable<std::optional<int64_t>> openList(const std::string& key, int64_t startPort, int64_t size,
                                                 ListForwardResult& result) {
    const Window window = windowOf(startPort, size);
    const int64_t held = heldPorts(window, result);
    result.sought = held;
    result.window = window.size;
    if (held == 0) {
        channel::SendForwardListCompleted(key);
        result.error = "NO port available";
        result.failure = "no port of the window is free";
        // A port kept for a saved forward is named with the forward.
        std::vector<std::string> kept;
        for (int64_t port = window.start; port < window.start + window.size; ++port) {
            if (auto refusal = waitingErrorAt(port)) kept.push_back(std::move(refusal->detail));
        }
        for (const std::string& reason : kept) result.error += "; " + reason;
        if (!kept.empty() && std::ssize(kept) == window.size) result.kept = listFirst(kept);
        // The ports other programs hold, with who holds them where that
        // could be learnt.
        auto naming = nameBusyPorts(result);
        const auto named = co_await std::move(naming);
        if (!named.empty()) result.error += "; " + listFirst(named);
        co_return std::nullopt;
    }
    // Each new forward's QUIC connection takes a socket of its own: a list
    // that would run out of descriptors is refused before the service is
    // asked, not port by port.
    if (std::string refusal = refusalPastDescriptorLimit(
            {{newForwards(window), "for the connections of its new forwards"},
             {Registry::instance().forwardsAwaitingSocket(), kUnusedForwardsNeed}},
            "Forwarding " + std::to_string(held) + " ports");
        !refusal.empty()) {
        channel::SendProxyError(key + ":" + wireText({ErrorKind::BindPort, refusal}));
        channel::SendForwardListCompleted(key);
        result.error = refusal;
        result.failure = refusal;
        co_return std::nullopt;
    }
    co_return held;
}

// The end of a list forward that reached its entries.
asio::awaitable<void> finishList(const std::string& key, ListForwardResult& result) {
    dropEndedForwards(result);
    auto naming = nameBusyPorts(result);
    co_await std::move(naming);
    tellEnded(result.ended);
    channel::SendForwardListCompleted(key);
    DataFile::instance().WriteDataFile();
}

asio::awaitable<ListForwardResult> failList(const std::string& key, ListForwardResult result) {
    auto naming = nameBusyPorts(result);
    co_await std::move(naming);
    result.failure = "the service did not give the proxies: " + serviceText(result.error);
    channel::SendProxyError(key + ":" + wireText({ErrorKind::ReqProxyConfig, result.error}));
    channel::SendForwardListCompleted(key);
    result.entries.clear();
    co_return result;
}

// The per-entry steps of a list forward on one port; the caller holds the
// manager lock.
asio::awaitable<void> bindListEntry(const std::string& key, const std::string& plan, int64_t port,
                                    const api::ProxyConnectionServer& entry, ListForwardResult& result) {
    if (Registry::instance().IsInstanceRunning(port)) {
        auto killing = Registry::instance().KillInstance(port);
        co_await std::move(killing);
    }
    auto binding = bindEntry(port, key, plan, entry);
    const auto bound = co_await std::move(binding);
    if (!bound) {
        channel::SendProxyError(key + ":" + std::to_string(port) + ":" + wireText(bound.error()));
        result.refused.push_back(std::to_string(port) + " (" + describe(bound.error()) + ")");
        // Another socket stands where the port was to listen: who holds it
        // is learnt with the window's other busy ports, once the lock is let go.
        if (bound.error().kind == ErrorKind::BindPort && !Registry::instance().holdsWhereTheFormatNames(port)) {
            result.busy.push_back(port);
        }
        co_return;
    }
    // An older forward this request moved stays named when the request then
    // forwards another proxy on its port: its proxy is elsewhere all the same.
    for (int64_t older : *bound) noteEnded(result.ended, {older, port});
    if (auto record = Registry::instance().record(port)) {
        channel::SendUpdate(encodeProxyConfig(*record));
        result.endpoints.push_back(endpointFor(record->Address));
        result.ports.push_back(port);
    }
}

// Binds one entry of a list on the search's next port, under the manager
// lock taken for this entry alone: the service's answers come in with no
// lock held, and a change of the range or the address format waits for one
// bind at most. The entry listens at the address the format names as it
// binds. False when the window has no port left.
asio::awaitable<bool> bindOnNextPort(const std::string& key, const std::string& plan, PortSearch& search,
                                     const api::ProxyConnectionServer& entry, ListForwardResult& result) {
    auto guard = co_await Registry::instance().managerLock().lock();
    const auto port = search.next();
    if (!port) co_return false;
    auto binding = bindListEntry(key, plan, *port, entry, result);
    co_await std::move(binding);
    co_return true;
}

}  // namespace

std::string upstreamUrlFor(const api::ProxyConnectionServer& entry) {
    if (Settings::instance().serverTech.get() == "http") {
        return "http://" + entry.Ip + ":" + std::to_string(entry.HttpPort);
    }
    return "socks5://" + entry.Ip + ":" + std::to_string(entry.SocksPort);
}

void noteEnded(std::vector<EndedForward>& ended, EndedForward next) {
    for (EndedForward& earlier : ended) {
        if (earlier.movedTo == next.port) earlier.movedTo = next.movedTo;
    }
    std::erase_if(ended, [&next](const EndedForward& earlier) { return earlier.port == next.port; });
    ended.push_back(next);
}

std::vector<std::string> describeEach(const std::vector<EndedForward>& ended) {
    std::vector<std::string> texts;
    texts.reserve(ended.size());
    for (const EndedForward& forward : ended) {
        texts.push_back(std::to_string(forward.port) + " (its proxy went to " + std::to_string(forward.movedTo) + ")");
    }
    return texts;
}

void tellListOutcome(const ListForwardResult& result) {
    if (!result.failure.empty()) {
        log::line("Forwarding a list of proxies failed: " + result.failure);
        return;
    }
    std::vector<std::string> ports;
    ports.reserve(result.ports.size());
    for (int64_t port : result.ports) ports.push_back(std::to_string(port));
    // Told against the whole window, as the window's toast and the local
    // API's reply tell it, and with the same word on the service.
    const int64_t asked = result.window > 0 ? result.window : result.sought;
    std::string line = "Forwarded " + std::to_string(result.ports.size()) + " of " + std::to_string(asked) +
                       (asked == 1 ? " port" : " ports");
    if (!ports.empty()) line += ": " + listFirst(ports);
    if (!result.refused.empty()) line += "; not forwarded: " + listFirst(result.refused);
    if (const std::string note = shortfallOf(result); !note.empty()) line += "; " + note;
    log::line(line);
}

std::string shortfallOf(const ListForwardResult& result) {
    if (!result.error.empty()) return {};
    return shortfallNote(static_cast<int64_t>(result.entries.size()), result.sought);
}

void dropEndedForwards(ListForwardResult& result) {
    std::vector<std::string> endpoints;
    std::vector<int64_t> ports;
    for (const int64_t port : result.ports) {
        const auto record = Registry::instance().record(port);
        if (!record) continue;
        endpoints.push_back(endpointFor(record->Address));
        ports.push_back(port);
    }
    result.endpoints = std::move(endpoints);
    result.ports = std::move(ports);
}

std::string endpointFor(const std::string& localAddress) {
    return !localAddress.empty() && localAddress[0] == ':' ? "127.0.0.1" + localAddress : localAddress;
}

namespace {

// A coroutine of its own (not a capturing lambda): its arguments live in its
// frame for as long as it runs.
asio::awaitable<void> forwardAndReport(int64_t port, std::string proxyId, std::string clientCountryCode,
                                       std::string plan) {
    auto creating = SyncCreateLocalProxy(port, proxyId, std::move(clientCountryCode), std::move(plan));
    const CoreResult<void> done = co_await std::move(creating);
    if (!done) channel::SendProxyError(proxyId + ":" + wireText(done.error()));
}

}  // namespace

bool CreateLocalProxy(int64_t port, std::string proxyId, std::string clientCountryCode, std::string plan) {
    spawnTask("CreateLocalProxy",
              forwardAndReport(port, std::move(proxyId), std::move(clientCountryCode), std::move(plan)));
    return true;
}

namespace {

asio::awaitable<CoreResult<void>> forwardOne(int64_t port, std::string proxyId, std::string clientCountryCode,
                                             std::string plan) {
    // Refused before the service is asked; asked again under the lock below.
    if (auto refusal = waitingErrorAt(port)) co_return Unexpected{std::move(*refusal)};
    // Asked before the manager lock: single forwards query the service side by side.
    auto requesting = api::RequestProxy({clientCountryCode, proxyId, plan});
    auto reply = co_await std::move(requesting);
    auto guard = co_await Registry::instance().managerLock().lock();
    if (!reply) {
        if (log::debugLinesWanted()) {
            log::out("[DEBUG] Request got error " + platform::escapedForLog(reply.error()) + " \n");
        }
        co_return Unexpected{CoreError{ErrorKind::ReqProxyConfig, reply.error()}};
    }
    if (std::string refusal = refusalPastDescriptorLimit(
            {{Registry::instance().holds(port) ? 0u : socketsPerPort(Settings::instance().portRange().addressFormat),
              "for the port's listeners"},
             {Registry::instance().IsInstanceRunning(port) ? 0u : 1u, "for the forward's connection"},
             {Registry::instance().forwardsAwaitingSocket(), kUnusedForwardsNeed}},
            "Forwarding port " + std::to_string(port));
        !refusal.empty()) {
        co_return Unexpected{CoreError{ErrorKind::BindPort, refusal}};
    }
    auto binding = bindEntry(port, proxyId, plan, *reply);
    const auto bound = co_await std::move(binding);
    if (!bound) co_return Unexpected{bound.error()};
    std::vector<EndedForward> ended;
    for (int64_t older : *bound) ended.push_back({older, port});
    auto record = Registry::instance().record(port);
    if (record) log::line("Forwarded proxy " + proxyId + " to port " + std::to_string(port));
    tellEnded(ended);
    if (!record) co_return CoreResult<void>{};  // killed in between: nothing to report
    DataFile::instance().WriteDataFile();
    channel::SendUpdate(encodeProxyConfig(*record));
    co_return CoreResult<void>{};
}

}  // namespace

asio::awaitable<CoreResult<void>> SyncCreateLocalProxy(int64_t port, std::string proxyId, std::string clientCountryCode,
                                                       std::string plan) {
    const std::string named = proxyId;
    auto forwarding = forwardOne(port, std::move(proxyId), std::move(clientCountryCode), std::move(plan));
    CoreResult<void> done = co_await std::move(forwarding);
    if (!done && done.error().kind == ErrorKind::BindPort && !Registry::instance().holdsWhereTheFormatNames(port)) {
        // Another socket has the port: who, or what, where that can be
        // learnt, once the manager lock is let go.
        auto naming = withBusyPortCauseOffLoop(done.error().detail, port);
        std::string withCause = co_await std::move(naming);
        done = Unexpected{CoreError{ErrorKind::BindPort, std::move(withCause)}};
    }
    // Whoever asked (the window, a script), the terminal hears of a failure once.
    if (!done) {
        log::line("Forwarding proxy " + named + " to port " + std::to_string(port) + " failed: " +
                  describe(done.error()));
    }
    co_return done;
}

asio::awaitable<ListForwardResult> CreateListLocal(std::string key, ListFilter filter, int64_t number,
                                                   int64_t startPort) {
    // No lock is held while the service is asked: a change the user makes
    // meanwhile is in force at once, and the entries bind at what it left.
    ListForwardResult result;
    auto opening = openList(key, startPort, number, result);
    const auto held = co_await std::move(opening);
    if (!held) co_return result;

    api::ProxyRequestParams params;
    params.ClientCountryCode = Settings::instance().clientCountryCode.get();
    params.CountryCode = filter.countryCode;
    params.Plan = filter.plan;
    params.State = filter.state;
    params.City = filter.city;
    params.Zip = filter.zipCode;
    params.Isp = filter.isp;
    params.Limit = *held;
    auto requesting = api::RequestListProxy(params);
    auto reply = co_await std::move(requesting);
    if (!reply) {
        result.error = reply.error().text;
        auto failing = failList(key, std::move(result));
        co_return co_await std::move(failing);
    }

    PortSearch search(startPort, number);
    for (const auto& entry : *reply) {
        auto binding = bindOnNextPort(key, filter.plan, search, entry, result);
        if (!co_await std::move(binding)) break;
    }
    result.entries = std::move(*reply);
    auto finishing = finishList(key, result);
    co_await std::move(finishing);
    co_return result;
}

asio::awaitable<ListForwardResult> CreateListLocalToday(int64_t listMode, std::string key, ListFilter filter,
                                                        int64_t number, int64_t startPort) {
    auto forwarding = CreateListLocalTodayIndex(listMode, std::move(key), std::move(filter), number, startPort, 0);
    co_return co_await std::move(forwarding);
}

asio::awaitable<ListForwardResult> CreateListLocalTodayIndex(int64_t listMode, std::string key, ListFilter filter,
                                                             int64_t number, int64_t startPort, int64_t index) {
    // As CreateListLocal: the service is asked, for the list and for each
    // entry's connection, with no lock held.
    ListForwardResult result;
    int64_t size = 0;
    if (__builtin_add_overflow(number, index, &size)) size = kLastTcpPort;
    auto opening = openList(key, startPort, size, result);
    const auto held = co_await std::move(opening);
    if (!held) co_return result;

    api::FilterToday today;
    today.State = filter.state;
    today.CountryCode = filter.countryCode;
    today.City = filter.city;
    today.ISP = filter.isp;
    today.ZipCode = filter.zipCode;
    today.IsOnline = "1";
    today.Limit = *held;
    auto requesting = api::RequestTodayList(listMode, today);
    auto reply = co_await std::move(requesting);
    if (!reply) {
        result.error = reply.error();
        auto failing = failList(key, std::move(result));
        co_return co_await std::move(failing);
    }

    std::vector<api::ProxyItem> items = std::move(*reply);
    if (index > 0) {
        if (static_cast<int64_t>(items.size()) <= index) {
            channel::SendForwardListCompleted(key);
            result.error = "No proxy available";
            result.failure = "the list had too few proxies";
            co_return result;
        }
        items.erase(items.begin(), items.begin() + index);
    }

    PortSearch search(startPort, size);
    for (const auto& item : items) {
        auto connecting = api::RequestProxy({Settings::instance().clientCountryCode.get(), item.Id, filter.plan});
        auto connection = co_await std::move(connecting);
        if (!connection) continue;
        result.entries.push_back(*connection);
        // With the window used up, later entries are not asked for at all:
        // connection data the forward cannot use is not requested.
        auto binding = bindOnNextPort(key, filter.plan, search, *connection, result);
        if (!co_await std::move(binding)) break;
    }
    auto finishing = finishList(key, result);
    co_await std::move(finishing);
    co_return result;
}

}  // namespace zantaro::core
