#include "mgr/registry.h"

#include "app_channel.h"
#include "descriptor_limit.h"
#include "listen_host_here.h"
#include "local_proxy.h"
#include "mgr/port_hold.h"
#include "mgr/port_owner.h"
#include "mgr/service_config.h"
#include "mgr/unheld_ports.h"
#include "runtime.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/buffer_pool.h"
#include "utils/clock.h"
#include "utils/debug_lines.h"
#include "utils/idle_trim.h"
#include "utils/logger.h"
#include "zantaro/text_list.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

// Runs an instance's accept loop; a coroutine of its own so that the
// instance and listener live in its frame until the loop ends.
asio::awaitable<void> serve(std::shared_ptr<SProxy> instance, PortListeners listener) {
    auto serving = instance->Listen(std::move(listener));
    co_await std::move(serving);
}

std::string addressOf(int64_t port) {
    return formatListenAddress(Settings::instance().portRange().addressFormat, port);
}

// The address format as a user reads it: "192.168.1.7:<port>"; loopback
// for a format without a host.
std::string shownAddress(std::string_view format) {
    std::string shown(format.starts_with(':') ? "127.0.0.1" : "");
    shown += format;
    if (const auto at = shown.find("%d"); at != std::string::npos) shown.replace(at, 2, "<port>");
    return shown;
}

// Whether two address formats, or two addresses, name the same place to
// listen (":%d" and "127.0.0.1:%d" do): the sockets held under one serve the
// other.
bool sameListenAddress(std::string_view format, std::string_view other) {
    if (format == other) return true;
    const auto first = listenEndpoint(formatListenAddress(format, 0));
    const auto second = listenEndpoint(formatListenAddress(other, 0));
    return first && second && first.value() == second.value();
}

// Whether the port lies in the configured range, whose ports the core holds.
bool inRange(int64_t port) {
    const PortRange range = Settings::instance().portRange();
    return port >= range.startPort && port < range.startPort + range.portCount;
}

}  // namespace

Registry& Registry::instance() {
    static auto* registry = new Registry;
    return *registry;
}

void Registry::holdLocked(int64_t port, PortListeners listener) {
    if (!listener) return;
    PortSlot& slot = slots_[port];
    if (!slot.sockets) {
        slot.sockets = std::make_shared<PortSockets>(std::move(listener), PortSockets::State::Held);
    } else {
        // Never used: no operation is pending on it, so it closes right here.
        listener.close();
    }
}

PortSlot* Registry::forwardedLocked(int64_t port) {
    auto found = slots_.find(port);
    return found != slots_.end() && found->second.instance ? &found->second : nullptr;
}

const PortSlot* Registry::forwardedLocked(int64_t port) const {
    auto found = slots_.find(port);
    return found != slots_.end() && found->second.instance ? &found->second : nullptr;
}

void Registry::setOnRecordsChanged(std::function<void()> announce) {
    std::lock_guard lock(mutex_);
    onRecordsChanged_ = std::move(announce);
}

void Registry::tell(std::function<void()> Registry::*hook) {
    std::function<void()> told;
    {
        std::lock_guard lock(mutex_);
        told = this->*hook;
    }
    if (told) told();
}

bool Registry::batchTakes() {
    std::lock_guard lock(mutex_);
    if (openBatches_ == 0) return false;
    ++changesInBatches_;
    return true;
}

void Registry::announceRecordsChanged() {
    if (!batchTakes()) tell(&Registry::onRecordsChanged_);
}

void Registry::setOnOnlineChanged(std::function<void()> announce) {
    std::lock_guard lock(mutex_);
    onOnlineChanged_ = std::move(announce);
}

void Registry::setOnPortsToRetry(std::function<void()> announce) {
    std::lock_guard lock(mutex_);
    onPortsToRetry_ = std::move(announce);
}

void Registry::announcePortsToRetry() {
    tell(&Registry::onPortsToRetry_);
}

void Registry::reindexLocked(int64_t port) {
    auto found = slots_.find(port);
    const bool kept = found != slots_.end() && found->second.record;
    upstreams_.update(port, kept ? &*found->second.record : nullptr);
}

bool Registry::unheldLocked(int64_t port) const {
    auto found = slots_.find(port);
    return found == slots_.end() || !found->second.sockets;
}

asio::awaitable<CoreResult<Registry::Created>> Registry::CreateInstance(int64_t port, std::string upstreamUrl,
                                                                        std::string user, std::string password,
                                                                        std::string localAddress,
                                                                        std::string bindingType, api::ProxyInfo info) {
    if (!isTcpPort(port)) co_return Unexpected{CoreError{ErrorKind::BindPort, "invalid port " + std::to_string(port)}};
    if (IsInstanceRunning(port)) {
        // The port stays the core's for the forward that replaces this one.
        auto killing = kill(port, true, KeepPort::Always);
        co_await std::move(killing);
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer settle(executor, Timeouts::current().replaceWait);
        co_await settle.async_wait(asio::use_awaitable);
    }

    auto made = BindingInstanceProxy(upstreamUrl, user, password, localAddress, bindingType, std::move(info));
    if (!made) {
        // A port the replaced forward left outside the range goes back.
        auto lettingGo = letGoUnkept(port);
        co_await std::move(lettingGo);
        co_return Unexpected{CoreError{ErrorKind::CreateProxy, made.error()}};
    }
    std::shared_ptr<SProxy> instance = made.value();

    const int64_t now = clock::nowMs();
    ProxyConfig record;
    record.IsOnline = true;
    record.Index = port;
    record.Username = user;
    record.Password = password;
    record.Address = localAddress;
    record.ProxyURL = upstreamUrl;
    record.BindingType = bindingType;
    record.LastAutoRefresh = now;
    record.PrepareStartDate = now + kRefreshQuietMs;

    std::shared_ptr<PortSockets> sockets;
    {
        std::lock_guard lock(mutex_);
        if (auto found = slots_.find(port); found != slots_.end()) sockets = found->second.sockets;
    }
    if (sockets) {
        // Held where a format change left it (its new address could not be
        // had then): it moves first, and the forward listens only there.
        if (!sockets->at(localAddress)) {
            auto moving = moveHeldLocked(port, localAddress);
            // Who holds its new address is learnt by the caller, off the
            // manager lock (holdsWhereTheFormatNames).
            if (const MovedSockets moved = co_await std::move(moving); !moved.moved) {
                co_return Unexpected{CoreError{ErrorKind::BindPort, moved.why}};
            }
        }
        // A held port accepts nothing until its instance serves it.
        // Whoever asked for the forward says why it failed, in its line.
        auto listening = sockets->listen(localAddress);
        if (std::string failed = co_await std::move(listening); !failed.empty()) {
            if (log::debugLinesWanted()) log::line(failed);
            auto lettingGo = letGoUnkept(port);
            co_await std::move(lettingGo);
            co_return Unexpected{CoreError{ErrorKind::BindPort, failed}};
        }
    } else {
        auto opened = instance->MakeNet();
        if (!opened) {
            if (log::debugLinesWanted()) log::line(opened.error());
            co_return Unexpected{CoreError{ErrorKind::BindPort, opened.error()}};
        }
        sockets = std::make_shared<PortSockets>(opened.value(), PortSockets::State::Listening);
        std::lock_guard lock(mutex_);
        slots_[port].sockets = sockets;
        if (log::debugLinesWanted()) log::line("Port " + std::to_string(port) + " not ready");
    }
    const PortListeners listener = sockets->sockets();
    bool savedForwardWaited = false;
    {
        std::lock_guard lock(mutex_);
        PortSlot& slot = slots_[port];
        savedForwardWaited = slot.state() == PortState::Waiting;
        slot.sockets = sockets;
        slot.instance = instance;
        slot.record = std::move(record);
        slot.cause.clear();
        reindexLocked(port);
    }
    spawnTask("IoBind", serve(instance, listener));
    co_return Created{savedForwardWaited};
}

asio::awaitable<bool> Registry::kill(int64_t port, bool announce, KeepPort keepPort) {
    std::shared_ptr<SProxy> instance;
    std::shared_ptr<PortSockets> sockets;
    bool endedWaiting = false;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        if (found != slots_.end() && found->second.instance) {
            // Instance and record leave together: no moment shows a record
            // without its instance. The sockets stay in the slot: whatever
            // comes for the port meanwhile (a move, the next forward) takes
            // its turn on them after this kill's.
            instance = std::move(found->second.instance);
            found->second.record.reset();
            found->second.cause.clear();
            sockets = found->second.sockets;
        } else if (found != slots_.end() && found->second.record) {
            // The user ends a saved forward that still waits for its port. A
            // port outside the range held for it goes back to the system.
            found->second.record.reset();
            found->second.cause.clear();
            if (!keptLocked(port)) sockets = std::exchange(found->second.sockets, {});
            if (found->second.state() == PortState::Free) slots_.erase(found);
            endedWaiting = true;
        }
        reindexLocked(port);
    }
    if (!instance) {
        if (sockets) {
            auto lettingGo = sockets->letGo();
            co_await std::move(lettingGo);
        }
        if (endedWaiting && announce) announceRecordsChanged();
        co_return true;
    }
    // A port of the range stays the core's, refusing clients until the next
    // forward: its sockets stop listening and stay bound, so no other program
    // gets the port in between. Whether it stays is decided once they have
    // stopped, against the range in force then. One a range change left
    // outside goes back to the system, as CheckFreePort leaves such a port,
    // unless the forward that ends it is about to take it again. Sockets a
    // format change has not moved yet stay too: the change moves them.
    bool stopped = false;
    if (sockets) {
        auto stopping = sockets->stopListening();
        stopped = co_await std::move(stopping);
    }
    instance->Close();
    // What the forward held goes back to the system a quiet moment later, not
    // only after traffic: else a free of every forward leaves the allocator
    // keeping their memory, and forwarding them again grows on top of it.
    trimWhenQuiet(&BufferPool::trimIfIdle);
    bool wanted = false;
    bool kept = false;
    bool leftBehind = false;
    std::shared_ptr<PortSockets> letGo;
    {
        std::lock_guard lock(mutex_);
        wanted = keepPort == KeepPort::Always || keptLocked(port);
        auto found = slots_.find(port);
        // A forward that took the port meanwhile keeps the sockets it listens on.
        if (found != slots_.end() && found->second.sockets == sockets &&
            (!stopped || (!wanted && found->second.state() == PortState::Held))) {
            letGo = std::exchange(found->second.sockets, {});
            unmoved_.erase(port);
            if (found->second.state() == PortState::Free) slots_.erase(found);
        }
        found = slots_.find(port);
        kept = found != slots_.end() && found->second.sockets;
        leftBehind = kept && unmoved_.contains(port);
    }
    if (letGo) {
        auto lettingGo = letGo->letGo();
        co_await std::move(lettingGo);
    }
    if (announce) announceRecordsChanged();
    // The application calls a port it freed free at once; one still at its
    // old address is not (CheckFreePort), so it is told to look again.
    if (announce && leftBehind) channel::SendPortStateUpdate(std::to_string(port));
    if (!wanted) co_return true;
    // A socket closed under the kill (the process ending): the port is tried again.
    if (!kept) announcePortsToRetry();
    co_return kept;
}

bool Registry::keptLocked(int64_t port) const {
    auto found = slots_.find(port);
    return inRange(port) || (found != slots_.end() && found->second.record);
}

asio::awaitable<void> Registry::letGoUnkept(int64_t port) {
    std::shared_ptr<PortSockets> letGo;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        if (found != slots_.end() && found->second.state() == PortState::Held && !keptLocked(port)) {
            letGo = found->second.sockets;
            slots_.erase(found);
            unmoved_.erase(port);
        }
    }
    if (!letGo) co_return;
    auto lettingGo = letGo->letGo();
    co_await std::move(lettingGo);
}

asio::awaitable<bool> Registry::KillInstance(int64_t port) {
    auto killing = kill(port, true, KeepPort::InRange);
    co_return co_await std::move(killing);
}

asio::awaitable<bool> Registry::KillInstances(std::vector<int64_t> ports) {
    const ChangeBatch batch;
    bool allHeld = true;
    for (int64_t port : ports) {
        auto killing = kill(port, true, KeepPort::InRange);
        allHeld = co_await std::move(killing) && allHeld;
    }
    co_return allHeld;
}

asio::awaitable<bool> Registry::SlientKillInstance(int64_t port) {
    auto killing = kill(port, false, KeepPort::InRange);
    co_return co_await std::move(killing);
}

asio::awaitable<void> Registry::StopProxy() {
    spawnTask("RefreshAppConfig", RefreshAppConfig(false));
    std::vector<int64_t> ports;
    {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end();) {
            PortSlot& slot = it->second;
            if (slot.instance) ports.push_back(it->first);
            // The saved forwards that wait for their port end with the rest.
            const int64_t port = it->first;
            const bool waited = !slot.instance;
            if (waited) {
                slot.record.reset();
                slot.cause.clear();
            }
            it = slot.state() == PortState::Free ? slots_.erase(it) : std::next(it);
            if (waited) reindexLocked(port);
        }
    }
    for (int64_t port : ports) {
        auto killing = SlientKillInstance(port);
        co_await std::move(killing);
    }
    announceRecordsChanged();
}

bool Registry::CheckFreePort(int64_t port) {
    if (!isTcpPort(port)) return false;
    {
        std::lock_guard lock(mutex_);
        // Held where the format names it. Sockets a format change left at
        // the old address are not: another program stands where the port
        // would go, and a forward there would fail on it.
        if (auto found = slots_.find(port); found != slots_.end() && found->second.sockets) {
            return !unmoved_.contains(port);
        }
    }
    auto opened = holdPort(addressOf(port));
    if (!opened) return false;
    std::lock_guard lock(mutex_);
    if (keptLocked(port)) {
        holdLocked(port, opened.value());
    } else {
        // Never used: no operation is pending on it, so it closes right here.
        opened.value().close();
    }
    return true;
}

bool Registry::IsInstanceRunning(int64_t port) const {
    std::lock_guard lock(mutex_);
    return forwardedLocked(port) != nullptr;
}

asio::awaitable<bool> Registry::TestProxy(int64_t port) {
    auto instance = instanceAt(port);
    if (!instance) co_return false;
    auto testing = instance->TestConnect();
    const bool online = co_await std::move(testing);
    // A test outlives a kill; its outcome belongs to the instance it tested.
    // The data file is written again only when the outcome changed a record:
    // a check of thousands of healthy ports rewrites nothing.
    ChangeOnProxyStateOf(port, instance.get(), online);
    co_return online;
}

namespace {

std::function<void(ProxyConfig&)> onlineSetter(bool online, bool& changed) {
    return [online, &changed](ProxyConfig& record) {
        changed = record.IsOnline != online;
        record.IsOnline = online;
    };
}

}  // namespace

bool Registry::setOnline(int64_t port, bool online) {
    bool changed = false;
    updateRecord(port, onlineSetter(online, changed));
    if (changed) announceOnlineChanged();
    return changed;
}

bool Registry::setOnlineOf(int64_t port, const SProxy* instance, bool online) {
    bool changed = false;
    updateRecordOf(port, instance, onlineSetter(online, changed));
    if (changed) announceOnlineChanged();
    return changed;
}

void Registry::announceOnlineChanged() {
    if (!batchTakes()) tell(&Registry::onOnlineChanged_);
}

Registry::ChangeBatch::ChangeBatch() {
    auto& registry = Registry::instance();
    std::lock_guard lock(registry.mutex_);
    ++registry.openBatches_;
    changesAtOpen_ = registry.changesInBatches_;
}

Registry::ChangeBatch::~ChangeBatch() {
    auto& registry = Registry::instance();
    bool changed = false;
    {
        std::lock_guard lock(registry.mutex_);
        --registry.openBatches_;
        changed = registry.changesInBatches_ != changesAtOpen_;
    }
    // Told at once, past any batch still open: it announces its own changes.
    if (changed) registry.tell(&Registry::onRecordsChanged_);
}

std::vector<int64_t> Registry::portsOfProxy(const std::string& proxyId) const {
    std::lock_guard lock(mutex_);
    return upstreams_.portsOf(proxyId);
}

std::vector<ProxyConfig> Registry::GetConfigs() const {
    std::lock_guard lock(mutex_);
    std::vector<ProxyConfig> configs;
    configs.reserve(slots_.size());
    for (const auto& [port, slot] : slots_) {
        if (slot.instance) configs.push_back(*slot.record);
    }
    return configs;
}

std::map<std::string, ProxyConfig> Registry::GetMapConfig() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, ProxyConfig> byOrigin;
    for (const auto& [port, slot] : slots_) {
        if (slot.instance) byOrigin[slot.record->OriginProxyId] = *slot.record;
    }
    return byOrigin;
}

std::vector<ProxyConfig> Registry::recordsToSave() const {
    std::lock_guard lock(mutex_);
    std::vector<ProxyConfig> saved;
    // Running forwards and those waiting for their port alike.
    for (const auto& [port, slot] : slots_) {
        if (!slot.record) continue;
        ProxyConfig copy = *slot.record;
        copy.Index = port;
        copy.LastAutoRefresh = 0;
        copy.CountAutoRefresh = 0;
        copy.PrepareStartDate = 0;
        saved.push_back(std::move(copy));
    }
    return saved;
}

void Registry::keepWaiting(ProxyConfig record) {
    {
        std::lock_guard lock(mutex_);
        PortSlot& slot = slots_[record.Index];
        if (slot.instance) return;
        const int64_t port = record.Index;
        slot.record = std::move(record);
        slot.cause.clear();
        reindexLocked(port);
    }
    announcePortsToRetry();
}

bool Registry::nameCause(int64_t port, std::string cause) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    if (found == slots_.end() || found->second.state() != PortState::Waiting) return false;
    found->second.cause = std::move(cause);
    return true;
}

std::vector<WaitingForward> Registry::waitingForwards() const {
    std::lock_guard lock(mutex_);
    std::vector<WaitingForward> waiting;
    for (const auto& [port, slot] : slots_) {
        if (slot.state() == PortState::Waiting) waiting.push_back(waitingForward(*slot.record, slot.cause));
    }
    return waiting;
}

std::optional<WaitingForward> Registry::waitingAt(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    if (found == slots_.end() || found->second.state() != PortState::Waiting) return std::nullopt;
    return waitingForward(*found->second.record, found->second.cause);
}

bool Registry::hasPortsToRetry() const {
    const PortRange range = Settings::instance().portRange();
    std::lock_guard lock(mutex_);
    // Sockets a format change left at the old address: moved on the tick.
    if (!unmoved_.empty()) return true;
    for (const auto& [port, slot] : slots_) {
        if (slot.state() == PortState::Waiting) return true;
    }
    for (int64_t port = range.startPort; port < range.startPort + range.portCount; ++port) {
        if (unheldLocked(port)) return true;
    }
    return false;
}

std::vector<int64_t> Registry::holdFreedPorts(RetrySchedule& schedule) {
    const PortRange range = Settings::instance().portRange();
    std::vector<int64_t> unheld;
    {
        std::lock_guard lock(mutex_);
        for (int64_t port = range.startPort; port < range.startPort + range.portCount; ++port) {
            if (unheldLocked(port)) unheld.push_back(port);
        }
        // A waiting forward a range change left outside the range: its port
        // is held for it all the same.
        for (const auto& [port, slot] : slots_) {
            if (slot.state() == PortState::Waiting && !slot.sockets && !inRange(port)) unheld.push_back(port);
        }
    }
    schedule.nextRound();
    schedule.keepOnly(unheld);
    std::vector<int64_t> heldAgain;
    bool anyFreed = false;
    // Every port would go to the format's one address: while the machine
    // lacks it, one look says so for them all, and none is tried.
    const auto at = listenEndpoint(formatListenAddress(range.addressFormat, 0));
    const bool hostHere = !at || listenHostHere(at.value().address());
    for (int64_t port : unheld) {
        if (!hostHere) break;
        if (!schedule.due(port)) continue;
        // Quiet: the port was reported once when it could not be held.
        auto opened = holdPort(formatListenAddress(range.addressFormat, port));
        if (!opened) {
            schedule.stillBusy(port);
            continue;
        }
        anyFreed = true;
        std::lock_guard lock(mutex_);
        holdLocked(port, opened.value());
        if (slots_[port].state() == PortState::Held) heldAgain.push_back(port);
    }
    if (anyFreed) schedule.portFreed();
    // One line for the ports one let-go freed, as one line said they were taken.
    if (heldAgain.size() == 1) {
        log::line("Port " + std::to_string(heldAgain.front()) + " is free again; it is held for the next forward");
    } else if (!heldAgain.empty()) {
        log::line(std::to_string(heldAgain.size()) + " ports are free again: " + portRuns(heldAgain) +
                  "; they are held for the next forwards");
    }
    for (int64_t port : heldAgain) channel::SendPortStateUpdate(std::to_string(port));
    std::vector<int64_t> waitingHeld;
    std::lock_guard lock(mutex_);
    for (const auto& [port, slot] : slots_) {
        // Held where the format names: one left at the old address moves first.
        if (slot.state() == PortState::Waiting && slot.sockets && !unmoved_.contains(port)) waitingHeld.push_back(port);
    }
    return waitingHeld;
}

std::vector<ProxyConfig> Registry::waitingRecords() const {
    std::lock_guard lock(mutex_);
    std::vector<ProxyConfig> waiting;
    for (const auto& [port, slot] : slots_) {
        if (slot.state() == PortState::Waiting) waiting.push_back(*slot.record);
    }
    return waiting;
}

bool Registry::isWaiting(int64_t port) const {
    return state(port) == PortState::Waiting;
}

PortState Registry::state(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    return found == slots_.end() ? PortState::Free : found->second.state();
}

std::optional<ProxyConfig> Registry::record(int64_t port) const {
    std::lock_guard lock(mutex_);
    const PortSlot* slot = forwardedLocked(port);
    if (!slot) return std::nullopt;
    return slot->record;
}

bool Registry::updateRecord(int64_t port, const std::function<void(ProxyConfig&)>& change) {
    std::lock_guard lock(mutex_);
    PortSlot* slot = forwardedLocked(port);
    if (!slot) return false;
    change(*slot->record);
    reindexLocked(port);
    return true;
}

bool Registry::updateRecordOf(int64_t port, const SProxy* instance, const std::function<void(ProxyConfig&)>& change) {
    std::lock_guard lock(mutex_);
    PortSlot* slot = forwardedLocked(port);
    if (!slot || slot->instance.get() != instance) return false;
    change(*slot->record);
    reindexLocked(port);
    return true;
}

bool Registry::replaceRecordOf(int64_t port, const SProxy* instance, ProxyConfig record) {
    std::lock_guard lock(mutex_);
    PortSlot* slot = forwardedLocked(port);
    if (!slot || slot->instance.get() != instance) return false;
    slot->record = std::move(record);
    reindexLocked(port);
    return true;
}

std::shared_ptr<SProxy> Registry::instanceAt(int64_t port) const {
    std::lock_guard lock(mutex_);
    const PortSlot* slot = forwardedLocked(port);
    return slot ? slot->instance : nullptr;
}

uint64_t Registry::forwardsAwaitingSocket() const {
    std::lock_guard lock(mutex_);
    uint64_t count = 0;
    for (const auto& [port, slot] : slots_) {
        if (!slot.instance) continue;
        const auto server = slot.instance->server();
        if (!server) {
            ++count;
            continue;
        }
        auto& upstream = *server->upstream();
        count += !upstream.Socks5Only.load() && !upstream.cachedConnection();
    }
    return count;
}

bool Registry::holds(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    return found != slots_.end() && found->second.sockets;
}

bool Registry::holdsWhereTheFormatNames(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    return found != slots_.end() && found->second.sockets && !unmoved_.contains(port);
}

void Registry::OnPacketTCP(uint8_t type, const std::string& /*payload*/) {
    if (type == static_cast<uint8_t>(channel::PacketType::Update)) {
        channel::SendUpdate(encodeProxyConfigs(GetConfigs()));
    }
}

void Registry::setOnSlotsLetGoForTesting(std::function<void()> hook) {
    slotsLetGoForTesting_ = std::move(hook);
}

void Registry::windowFollows(PortRange range) {
    std::lock_guard lock(mutex_);
    // Without a window nothing follows: a core driven alone keeps a few.
    if (followsOwed_.size() >= 16) followsOwed_.pop_front();
    followsOwed_.push_back(std::move(range));
}

bool Registry::takeFollowing(const PortRange& asked) {
    std::lock_guard lock(mutex_);
    const auto owed = std::find_if(followsOwed_.begin(), followsOwed_.end(), [&asked](const PortRange& range) {
        return range.startPort == asked.startPort && range.portCount == asked.portCount &&
               range.addressFormat == asked.addressFormat;
    });
    if (owed == followsOwed_.end()) return false;
    followsOwed_.erase(owed);
    return true;
}

asio::awaitable<bool> Registry::ChangeSetting(int64_t startPort, int64_t portCount, std::string addressFormat,
                                              std::string* why, Asker asker) {
    auto guard = co_await managerLock_.lock();
    auto changing = changeSettingLocked(startPort, portCount, std::move(addressFormat), why, asker);
    co_return co_await std::move(changing);
}

uint64_t Registry::descriptorsToHold(int64_t startPort, int64_t portCount, std::string_view addressFormat,
                                     bool moving) const {
    // Every port of the new range gets its sockets, and so does every
    // forward and every saved forward whose port is held, outside it too;
    // the holds the new range does not keep are let go first. A move to
    // another address goes port by port: one port has its sockets at both
    // addresses for a moment, the rest at one.
    const auto perPort = static_cast<int64_t>(socketsPerPort(addressFormat));
    std::lock_guard lock(mutex_);
    int64_t keptOutside = 0;
    int64_t openNow = 0;
    for (const auto& [port, slot] : slots_) {
        openNow += slot.sockets ? static_cast<int64_t>(slot.sockets->size()) : 0;
        const bool outside = port < startPort || port >= startPort + portCount;
        keptOutside += outside && (slot.instance || (slot.record && slot.sockets));
    }
    const int64_t afterwards = (portCount + keptOutside) * perPort;
    const int64_t needed = std::max<int64_t>(afterwards - openNow, 0) + (moving ? perPort : 0);
    return static_cast<uint64_t>(needed);
}

asio::awaitable<bool> Registry::changeSettingLocked(int64_t startPort, int64_t portCount, std::string addressFormat,
                                                    std::string* why, Asker asker) {
    if (!isPortRange(startPort, portCount)) {
        log::line("set setting refused: ports " + std::to_string(startPort) + " + " + std::to_string(portCount) +
                  " are not a range of TCP ports");
        co_return false;
    }
    auto& settings = Settings::instance();
    const PortRange current = settings.portRange();
    const bool following = asker != Asker::Script && takeFollowing({startPort, portCount, addressFormat});
    if (settingsApplied_ && current.startPort == startPort && current.portCount == portCount &&
        current.addressFormat == addressFormat) {
        // Skipped, said once a request, and answered as the range stands: a
        // port of it that another program still has fails it as it failed
        // the change that set it.
        const std::string unchanged = "Nothing changes: ports " + std::to_string(startPort) + "-" +
                                      std::to_string(startPort + portCount - 1) + " at " +
                                      shownAddress(addressFormat) + " are the range in force";
        if (!following) {
            log::line(unchanged);
        } else if (log::debugLinesWanted()) {
            log::line(unchanged + " (the window follows the range it was sent)");
        }
        std::lock_guard lock(mutex_);
        for (int64_t port = startPort; port < startPort + portCount; ++port) {
            if (unheldLocked(port)) co_return false;
        }
        co_return true;
    }
    const bool sameAddress = settingsApplied_ && sameListenAddress(current.addressFormat, addressFormat);
    if (std::string refusal = refusalPastDescriptorLimit(
            descriptorsToHold(startPort, portCount, addressFormat, settingsApplied_ && !sameAddress),
            "A range of " + std::to_string(portCount) + " ports");
        !refusal.empty()) {
        // Nothing changes: the ports held now stay held. The same range
        // asked again (the application follows the local API's request)
        // was said already.
        if (Settings::instance().noteRangeRefused({startPort, portCount, addressFormat}, refusal)) {
            log::line("set setting refused: " + refusal);
        }
        if (why) *why = std::move(refusal);
        co_return false;
    }
    // Holds at the address they had stay where the new range keeps them,
    // sockets and all: a port that stays the user's is never let go, not
    // even for a moment, whatever the range does around it.
    settingsApplied_ = true;
    std::vector<std::shared_ptr<PortSockets>> released;
    {
        std::lock_guard lock(mutex_);
        // With the slots' lock: a kill that decides whether its port stays
        // held sees the new range, or its port is seen below.
        settings.setPortRange({startPort, portCount, addressFormat});
        // Every port with sockets moves to the new address, one at a time;
        // until it has, it is in unmoved_ (and tried again on the retry
        // tick where its new address cannot be had).
        if (!sameAddress) {
            for (const auto& [port, slot] : slots_) {
                if (slot.sockets) unmoved_.insert(port);
            }
        }
        // Release the holds of ports without an instance that nothing keeps
        // now (a port of the range, a saved forward's).
        for (auto it = slots_.begin(); it != slots_.end();) {
            PortSlot& slot = it->second;
            if (!slot.instance && slot.sockets && !keptLocked(it->first)) {
                released.push_back(std::exchange(slot.sockets, {}));
                unmoved_.erase(it->first);
            }
            it = slot.state() == PortState::Free ? slots_.erase(it) : std::next(it);
        }
    }
    // From here on a kill or a probe decides about its port against the new
    // range.
    if (slotsLetGoForTesting_) slotsLetGoForTesting_();
    for (auto& sockets : released) {
        auto lettingGo = sockets->letGo();
        co_await std::move(lettingGo);
    }
    bool allHeld = true;
    std::set<int64_t> lost;  // said once (a forward's in the change's line), not tried again below
    // Who keeps them is learnt once the change is done, for them all at once.
    std::vector<UnheldPort> unheld;
    size_t forwards = 0;
    size_t moved = 0;
    std::vector<std::string> waiting;
    std::vector<std::string> stayed;
    // Each port in its turn, as it is when its turn comes: a forward freed
    // before or during its move moves as a held port.
    for (const int64_t port : portsToMove()) {
        const std::string address = formatListenAddress(addressFormat, port);
        if (IsInstanceRunning(port)) {
            auto moving = moveForwardLocked(port, address);
            const ForwardMove outcome = co_await std::move(moving);
            if (outcome != ForwardMove::Ended) {
                ++forwards;
                if (outcome == ForwardMove::Moved) {
                    ++moved;
                    continue;
                }
                allHeld = false;
                lost.insert(port);
                (outcome == ForwardMove::Waits ? waiting : stayed).push_back(std::to_string(port));
                unheld.push_back({port, {}});
                continue;
            }
        }
        auto moving = moveHeldLocked(port, address);
        MovedSockets held = co_await std::move(moving);
        if (held.moved) continue;
        allHeld = false;
        lost.insert(port);
        // Its holder is named with the change's other ports, once it is done.
        unheld.push_back({port, std::move(held.why)});
    }
    if (forwards > 0) announceRecordsChanged();
    // A move makes every port's sockets anew: what the old ones held goes
    // back to the system a quiet moment later, as after a free, and moves
    // after moves do not grow the process.
    if (!sameAddress) trimWhenQuiet(returnUnusedHeap);
    // One line for the change, moves included; the line per port is for
    // whoever debugs.
    std::string line = "Ports " + std::to_string(startPort) + "-" + std::to_string(startPort + portCount - 1) + " at " +
                       shownAddress(addressFormat);
    if (forwards > 0) {
        line += "; " + std::to_string(moved) + (moved == 1 ? " forward" : " forwards") + " moved there";
        if (!stayed.empty()) {
            line += ", " + std::to_string(stayed.size()) +
                    (stayed.size() == 1 ? " serves at its old address until the new one can be had: "
                                        : " serve at their old addresses until the new ones can be had: ") +
                    listFirst(stayed);
        }
        if (!waiting.empty()) {
            line += ", " + std::to_string(waiting.size()) +
                    (waiting.size() == 1 ? " waits for its port: " : " wait for their ports: ") + listFirst(waiting);
        }
    }
    log::line(line);

    for (int64_t port = startPort; port < startPort + portCount; ++port) {
        if (holds(port) || lost.contains(port)) continue;  // forwarded, held already, or said above
        auto opened = holdPort(formatListenAddress(addressFormat, port));
        if (!opened) {
            unheld.push_back({port, opened.error()});
            allHeld = false;
            continue;
        }
        std::lock_guard lock(mutex_);
        holdLocked(port, opened.value());
    }
    // One line for every port the change could not have, after the change:
    // a port that waits costs the others nothing.
    tellUnheldPorts(std::move(unheld), [this](int64_t port, std::string cause) {
        // A forward that waits there shows who has its port, or what.
        if (nameCause(port, std::move(cause))) channel::SendPortStateUpdate(std::to_string(port));
    });
    // Another program's socket may hold a port only for a while (an outgoing
    // connection, a program about to end): such ports are tried again.
    if (!allHeld) announcePortsToRetry();
    co_return allHeld;
}

std::vector<int64_t> Registry::portsToMove() {
    const std::string format = Settings::instance().portRange().addressFormat;
    std::lock_guard lock(mutex_);
    std::set<int64_t> ports(unmoved_.begin(), unmoved_.end());
    // Forwards whose address is written another way for the same place.
    for (const auto& [port, slot] : slots_) {
        if (slot.instance && slot.record->Address != formatListenAddress(format, port)) ports.insert(port);
    }
    return {ports.begin(), ports.end()};
}

asio::awaitable<MovedSockets> Registry::moveHeldLocked(int64_t port, std::string address) {
    std::shared_ptr<PortSockets> sockets;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        if (found == slots_.end() || found->second.instance || !found->second.sockets) {
            unmoved_.erase(port);
            co_return MovedSockets{{}, true, {}};
        }
        sockets = found->second.sockets;
        // There already (a forward the user ended once it had moved).
        if (sockets->at(address)) {
            unmoved_.erase(port);
            co_return MovedSockets{sockets->sockets(), true, {}};
        }
    }
    auto moving = sockets->move(address);
    MovedSockets outcome = co_await std::move(moving);
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    const bool ours = found != slots_.end() && found->second.sockets == sockets;
    if (outcome.moved || !outcome.sockets) unmoved_.erase(port);
    if (ours && outcome.moved && found->second.record) found->second.record->Address = address;
    if (ours && !outcome.sockets) {
        // Closed under the owner (the process ending): tried again as unheld.
        found->second.sockets = {};
        if (found->second.state() == PortState::Free) slots_.erase(found);
    }
    co_return outcome;
}

asio::awaitable<Registry::ForwardMove> Registry::moveForwardLocked(int64_t port, std::string address) {
    std::shared_ptr<SProxy> instance;
    std::shared_ptr<PortSockets> sockets;
    std::string from;
    {
        std::lock_guard lock(mutex_);
        PortSlot* slot = forwardedLocked(port);
        if (!slot) co_return ForwardMove::Ended;
        instance = slot->instance;
        sockets = slot->sockets;
        from = slot->record->Address;
    }
    // Another spelling of the place it listens at: its sockets stay.
    if (sameListenAddress(from, address) && sockets->at(address)) {
        {
            std::lock_guard lock(mutex_);
            unmoved_.erase(port);
        }
        updateRecord(port, [&address](ProxyConfig& live) { live.Address = address; });
        if (const auto renamed = record(port)) channel::SendUpdate(encodeProxyConfig(*renamed));
        co_return ForwardMove::Moved;
    }
    // It stops listening for the move (clients that dial then are refused
    // for that moment); the new sockets are bound beside the old before
    // those go. Where the new address cannot be had, the port keeps its old
    // sockets: they listen again where that stays within what the user chose
    // now (loopback under every address). Either way the instance accepts
    // on them and serves on, its upstream and connections untouched.
    PortServer server{
        [this, port, instance] {
            std::lock_guard lock(mutex_);
            const PortSlot* slot = forwardedLocked(port);
            return slot && slot->instance == instance;
        },
        // Within the move's turn, on the sockets' loop: the instance has
        // taken them before the port's next operation can touch them.
        [instance, address, from](const PortListeners& listening, bool moved) {
            instance->ListenAgain(listening, moved ? address : from);
        },
    };
    auto moving = sockets->move(address, std::move(server));
    const MovedSockets outcome = co_await std::move(moving);
    if (outcome.listening) {
        {
            std::lock_guard lock(mutex_);
            if (outcome.moved) unmoved_.erase(port);
        }
        if (!outcome.moved) {
            if (log::debugLinesWanted()) {
                log::line("Port " + std::to_string(port) + " serves on at " + from + ": " + outcome.why);
            }
            co_return ForwardMove::StaysServing;
        }
        updateRecord(port, [&address](ProxyConfig& live) { live.Address = address; });
        if (log::debugLinesWanted()) log::line("Port " + std::to_string(port) + " moved to " + address);
        if (const auto moved = record(port)) channel::SendUpdate(encodeProxyConfig(*moved));
        co_return ForwardMove::Moved;
    }
    ProxyConfig record;
    {
        std::lock_guard lock(mutex_);
        if (outcome.moved) unmoved_.erase(port);
        PortSlot* slot = forwardedLocked(port);
        // Ended meanwhile: its kill keeps the sockets or lets them go.
        if (!slot || slot->instance != instance) co_return ForwardMove::Ended;
        // It waits for its port from here on; a kill meanwhile ends it as
        // the user's.
        slot->instance.reset();
        record = *slot->record;
    }
    instance->Close();

    // Its old sockets stay bound, refusing, where they would take clients
    // the new address does not (or they could not listen): as a saved
    // forward whose port another program holds, it is kept in the data
    // file, shown waiting with its holder, and tried until the port is free
    // (the range change announces it). Its holder is named once the change
    // is done (unheld_ports.h).
    if (log::debugLinesWanted()) {
        log::line("Port " + std::to_string(port) + " waits on " + address + ": " + outcome.why);
    }
    record.Address = address;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        // Ended by the user meanwhile: nothing waits.
        if (found != slots_.end() && found->second.state() == PortState::Waiting) {
            found->second.record = std::move(record);
            found->second.cause.clear();
            reindexLocked(port);
        }
    }
    channel::SendPortStateUpdate(std::to_string(port));
    co_return ForwardMove::Waits;
}

asio::awaitable<std::vector<int64_t>> Registry::moveLeftBehind(RetrySchedule& schedule) {
    std::vector<int64_t> ports;
    {
        std::lock_guard lock(mutex_);
        ports.assign(unmoved_.begin(), unmoved_.end());
    }
    schedule.nextRound();
    schedule.keepOnly(ports);
    const std::string format = Settings::instance().portRange().addressFormat;
    std::map<int64_t, std::string> due;
    for (const int64_t port : ports) {
        if (schedule.due(port)) due.emplace(port, formatListenAddress(format, port));
    }
    // A try stops the port's listening for its moment (its connections go
    // on): none is made while another program's socket still stands where
    // the port would go.
    const std::set<int64_t> taken = portsTakenWhereTheyMove(due);
    std::vector<int64_t> moved;
    for (const auto& [port, address] : due) {
        // Quiet while it fails: the change said it once. One that stays
        // busy is tried on fewer rounds.
        if (taken.contains(port)) {
            schedule.stillBusy(port);
            continue;
        }
        bool there = false;
        if (IsInstanceRunning(port)) {
            auto moving = moveForwardLocked(port, address);
            there = co_await std::move(moving) == ForwardMove::Moved;
        } else {
            auto moving = moveHeldLocked(port, address);
            const MovedSockets outcome = co_await std::move(moving);
            there = outcome.moved && outcome.sockets;
        }
        if (!there) {
            schedule.stillBusy(port);
            continue;
        }
        moved.push_back(port);
        // Free to forward from now on (CheckFreePort): the window looks again.
        channel::SendPortStateUpdate(std::to_string(port));
    }
    if (!moved.empty()) schedule.portFreed();
    co_return moved;
}

asio::awaitable<bool> Registry::TestEnv() {
    auto guard = co_await managerLock_.lock();
    // A range already applied is held as it was: what could not be held
    // then is tried on its own tick, and holding it all anew would only say
    // the range and its busy ports twice.
    // With no range held yet (none asked for, or one refused and said so)
    // there is none to hold.
    if (const PortRange range = Settings::instance().portRange();
        !settingsApplied_ && isPortRange(range.startPort, range.portCount)) {
        auto changing = changeSettingLocked(range.startPort, range.portCount, range.addressFormat);
        co_await std::move(changing);
    }
    std::lock_guard lock(mutex_);
    for (const auto& [port, slot] : slots_) {
        if (slot.sockets) co_return true;
    }
    co_return false;
}

bool Registry::IsEnableProxyAuth() {
    return Settings::instance().localAuth().enabled;
}

bool Registry::ValidProxyAuth(const std::string& user, const std::string& password) {
    const auto auth = Settings::instance().localAuth();
    return auth.enabled && user == auth.user && password == auth.password;
}

void Registry::resetForTesting() {
    // The lines of the last change are said before the next test begins.
    waitForUnheldPortsToldForTesting();
    settingsApplied_ = false;
    std::map<int64_t, PortSlot> slots;
    {
        std::lock_guard lock(mutex_);
        followsOwed_.clear();
        slots.swap(slots_);
        upstreams_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        unmoved_.clear();
    }
    for (auto& [port, slot] : slots) {
        if (slot.instance) slot.instance->Close();
        if (slot.sockets) runBlocking(slot.sockets->letGo());
    }
}

void UpdateOnProxyState(int64_t port, bool online) {
    Registry::instance().setOnline(port, online);
    channel::SendPortStateUpdate(std::to_string(port));
}

void UpdateOnProxyStateOf(int64_t port, const SProxy* instance, bool online) {
    Registry::instance().setOnlineOf(port, instance, online);
    channel::SendPortStateUpdate(std::to_string(port));
}

bool ChangeOnProxyStateOf(int64_t port, const SProxy* instance, bool online) {
    const bool changed = Registry::instance().setOnlineOf(port, instance, online);
    // The application shows each port's online state from the core's reports:
    // a test that turns a port back online (or finds it gone) is one of them.
    if (changed) channel::SendPortStateUpdate(std::to_string(port));
    return changed;
}

}  // namespace zantaro::core
