#include "mgr/registry.h"

#include "app_channel.h"
#include "descriptor_limit.h"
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
#include "utils/text_list.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <iterator>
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

asio::awaitable<void> closeListener(PortListeners listener) {
    if (!listener) co_return;
    // Both live on one loop.
    auto closing = [listener]() -> asio::awaitable<void> {
        listener.close();
        co_return;
    };
    co_await asio::co_spawn(listener.main->get_executor(), closing, asio::use_awaitable);
}

Registry& Registry::instance() {
    static auto* registry = new Registry;
    return *registry;
}

void Registry::holdLocked(int64_t port, PortListeners listener) {
    PortSlot& slot = slots_[port];
    if (!slot.listener) {
        slot.listener = std::move(listener);
    } else if (listener && listener != slot.listener) {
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
    return found == slots_.end() || !found->second.listener;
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

    PortListeners listener;
    {
        std::lock_guard lock(mutex_);
        if (auto found = slots_.find(port); found != slots_.end()) listener = found->second.listener;
    }
    if (listener) {
        // A held port accepts nothing until its instance serves it.
        // Whoever asked for the forward says why it failed, in its line.
        if (std::string failed = startListening(listener, localAddress); !failed.empty()) {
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
        listener = opened.value();
        std::lock_guard lock(mutex_);
        slots_[port].listener = listener;
        if (log::debugLinesWanted()) log::line("Port " + std::to_string(port) + " not ready");
    }
    bool replacedWaiting = false;
    {
        std::lock_guard lock(mutex_);
        PortSlot& slot = slots_[port];
        replacedWaiting = slot.state() == PortState::Waiting;
        slot.listener = listener;
        slot.instance = instance;
        slot.record = std::move(record);
        slot.holder.clear();
        reindexLocked(port);
    }
    spawnTask("IoBind", serve(instance, listener));
    co_return Created{replacedWaiting};
}

asio::awaitable<bool> Registry::kill(int64_t port, bool announce, KeepPort keepPort) {
    std::shared_ptr<SProxy> instance;
    PortListeners listener;
    bool endedWaiting = false;
    uint64_t changesAtTake = 0;
    bool unmoved = false;
    {
        std::lock_guard lock(mutex_);
        changesAtTake = addressChanges_;
        unmoved = unmoved_.contains(port);
        auto found = slots_.find(port);
        if (found != slots_.end() && found->second.instance) {
            // Instance, record and listener leave together: no moment shows a
            // record without its instance, and a forward that takes the port
            // while this kill waits keeps its own slot.
            instance = std::move(found->second.instance);
            listener = std::move(found->second.listener);
            slots_.erase(found);
        } else if (found != slots_.end() && found->second.record) {
            // The user ends a saved forward that still waits for its port. A
            // port outside the range held for it goes back to the system.
            found->second.record.reset();
            found->second.holder.clear();
            if (!keptLocked(port)) listener = std::exchange(found->second.listener, {});
            if (found->second.state() == PortState::Free) slots_.erase(found);
            endedWaiting = true;
        }
        reindexLocked(port);
    }
    if (!instance) {
        if (listener) {
            auto closing = closeListener(listener);
            co_await std::move(closing);
        }
        if (endedWaiting && announce) announceRecordsChanged();
        co_return true;
    }
    // A port of the range stays the core's, refusing clients until the next
    // forward: its sockets stop listening and stay bound, so no other program
    // gets the port in between. Whether it stays is decided once they have
    // stopped, against the range and format in force then: a range or format
    // change meanwhile did not see this port. One a range change left
    // outside goes back to the system, as CheckFreePort leaves such a port,
    // unless the forward that ends it is about to take it again.
    auto stopping = stopListening(listener);
    PortListeners held = co_await std::move(stopping);
    instance->Close();
    // What the forward held goes back to the system a quiet moment later, not
    // only after traffic: else a free of every forward leaves the allocator
    // keeping their memory, and forwarding them again grows on top of it.
    trimWhenQuiet(&BufferPool::trimIfIdle);
    bool wanted = false;
    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        wanted = keepPort == KeepPort::Always || keptLocked(port);
        // Bound where the format no longer names: the change has held the
        // port at its new address, or tries it again.
        if (wanted && held && !unmoved && addressChanges_ == changesAtTake) {
            // Forwarded or held again meanwhile: the slot's own listener stays.
            holdLocked(port, std::exchange(held, {}));
        }
        auto found = slots_.find(port);
        kept = found != slots_.end() && found->second.listener;
    }
    if (held) {
        auto closing = closeListener(held);
        co_await std::move(closing);
    }
    if (announce) announceRecordsChanged();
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
    PortListeners letGo;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        if (found != slots_.end() && found->second.state() == PortState::Held && !keptLocked(port)) {
            letGo = found->second.listener;
            slots_.erase(found);
        }
    }
    if (!letGo) co_return;
    auto closing = closeListener(letGo);
    co_await std::move(closing);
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
                slot.holder.clear();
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
        if (auto found = slots_.find(port); found != slots_.end() && found->second.listener) return true;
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

void Registry::keepWaiting(ProxyConfig record, std::string holder) {
    {
        std::lock_guard lock(mutex_);
        PortSlot& slot = slots_[record.Index];
        if (slot.instance) return;
        const int64_t port = record.Index;
        slot.record = std::move(record);
        slot.holder = std::move(holder);
        reindexLocked(port);
    }
    announcePortsToRetry();
}

bool Registry::nameHolder(int64_t port, std::string holder) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    if (found == slots_.end() || found->second.state() != PortState::Waiting) return false;
    found->second.holder = std::move(holder);
    return true;
}

std::vector<WaitingForward> Registry::waitingForwards() const {
    std::lock_guard lock(mutex_);
    std::vector<WaitingForward> waiting;
    for (const auto& [port, slot] : slots_) {
        if (slot.state() == PortState::Waiting) waiting.push_back({*slot.record, slot.holder});
    }
    return waiting;
}

std::optional<WaitingForward> Registry::waitingAt(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(port);
    if (found == slots_.end() || found->second.state() != PortState::Waiting) return std::nullopt;
    return WaitingForward{*found->second.record, found->second.holder};
}

bool Registry::hasPortsToRetry() const {
    const PortRange range = Settings::instance().portRange();
    std::lock_guard lock(mutex_);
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
            if (slot.state() == PortState::Waiting && !slot.listener && !inRange(port)) unheld.push_back(port);
        }
    }
    schedule.nextRound();
    schedule.keepOnly(unheld);
    std::vector<int64_t> heldAgain;
    bool anyFreed = false;
    for (int64_t port : unheld) {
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
    for (int64_t port : heldAgain) {
        log::line("Port " + std::to_string(port) + " is free again; it is held for the next forward");
        channel::SendPortStateUpdate(std::to_string(port));
    }
    std::vector<int64_t> waitingHeld;
    std::lock_guard lock(mutex_);
    for (const auto& [port, slot] : slots_) {
        if (slot.state() == PortState::Waiting && slot.listener) waitingHeld.push_back(port);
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

bool Registry::updateRecordOf(int64_t port, const SProxy* instance,
                              const std::function<void(ProxyConfig&)>& change) {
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
    return found != slots_.end() && found->second.listener;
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
                                     bool handOver) const {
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
        openNow += static_cast<int64_t>(slot.listener.size());
        const bool outside = port < startPort || port >= startPort + portCount;
        keptOutside += outside && (slot.instance || (slot.record && slot.listener));
    }
    const int64_t afterwards = (portCount + keptOutside) * perPort;
    const int64_t needed = std::max<int64_t>(afterwards - openNow, 0) + (handOver ? perPort : 0);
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
        if (!following) {
            log::line("set setting cancel by not change");
        } else if (log::debugLinesWanted()) {
            log::line("set setting cancel by not change (asked again by the window)");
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
    std::vector<PortListeners> released;
    std::vector<int64_t> handedOver;
    {
        std::lock_guard lock(mutex_);
        // With the slots' lock: a kill that decides whether its port stays
        // held sees the new range, or its port is seen below.
        settings.setPortRange({startPort, portCount, addressFormat});
        if (!sameAddress) {
            ++addressChanges_;
            for (const auto& [port, slot] : slots_) {
                if (slot.listener) unmoved_.insert(port);
            }
        }
        // Release the holds of ports without an instance that nothing keeps
        // now (a port of the range, a saved forward's); those kept move to the
        // new address, port by port.
        for (auto it = slots_.begin(); it != slots_.end();) {
            PortSlot& slot = it->second;
            if (!slot.instance && slot.listener) {
                if (!keptLocked(it->first)) {
                    released.push_back(std::exchange(slot.listener, {}));
                } else if (!sameAddress) {
                    handedOver.push_back(it->first);
                }
            }
            it = slot.state() == PortState::Free ? slots_.erase(it) : std::next(it);
        }
    }
    // From here on a kill or a probe decides about its port against the new
    // range.
    if (slotsLetGoForTesting_) slotsLetGoForTesting_();
    for (auto& listener : released) {
        auto closing = closeListener(listener);
        co_await std::move(closing);
    }
    bool allHeld = true;
    std::set<int64_t> lost;  // said once (a forward's in the change's line), not tried again below
    // Who keeps them is learnt once the change is done, for them all at once.
    std::vector<UnheldPort> unheld;
    for (int64_t port : handedOver) {
        auto handing = handOverHeldLocked(port, formatListenAddress(addressFormat, port));
        std::string failed = co_await std::move(handing);
        if (failed.empty()) continue;
        allHeld = false;
        lost.insert(port);
        unheld.push_back({port, std::move(failed)});
    }

    // Every forward follows the format, inside the range or left outside it.
    std::vector<int64_t> forwarded;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [port, slot] : slots_) {
            if (slot.instance && slot.record->Address != formatListenAddress(addressFormat, port)) {
                forwarded.push_back(port);
            }
        }
    }
    size_t moved = 0;
    std::vector<std::string> waiting;
    for (int64_t port : forwarded) {
        auto moving = moveForwardLocked(port, formatListenAddress(addressFormat, port));
        if (co_await std::move(moving)) {
            ++moved;
            continue;
        }
        allHeld = false;
        lost.insert(port);
        waiting.push_back(std::to_string(port));
        unheld.push_back({port, {}});
    }
    {
        std::lock_guard lock(mutex_);
        unmoved_.clear();  // every socket of the core's is where the format names
    }
    if (!forwarded.empty()) announceRecordsChanged();
    // One line for the change, moves included; the line per port is for
    // whoever debugs.
    std::string line = "Ports " + std::to_string(startPort) + "-" + std::to_string(startPort + portCount - 1) +
                       " at " + shownAddress(addressFormat);
    if (!forwarded.empty()) {
        line += "; " + std::to_string(moved) + (moved == 1 ? " forward" : " forwards") + " moved there";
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
    tellUnheldPorts(std::move(unheld), [this](int64_t port, std::string holder) {
        // A forward that waits there shows who has its port.
        if (nameHolder(port, std::move(holder))) channel::SendPortStateUpdate(std::to_string(port));
    });
    // Another program's socket may hold a port only for a while (an outgoing
    // connection, a program about to end): such ports are tried again.
    if (!allHeld) announcePortsToRetry();
    co_return allHeld;
}

asio::awaitable<std::string> Registry::finishHandOver(int64_t port, PortListeners old,
                                                      const Expected<HandedOver, std::string>& handed) {
    auto closing = closeListener(old);
    co_await std::move(closing);
    if (!handed) co_return handed.error();
    std::string failed = sealHandedOver(*handed);
    if (failed.empty()) co_return failed;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        if (found != slots_.end() && found->second.listener == handed->sockets) {
            found->second.listener = {};
            if (found->second.state() == PortState::Free) slots_.erase(found);
        }
    }
    auto dropping = closeListener(handed->sockets);
    co_await std::move(dropping);
    co_return failed;
}

asio::awaitable<std::string> Registry::handOverHeldLocked(int64_t port, std::string address) {
    PortListeners old;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        if (found == slots_.end() || found->second.instance || !found->second.listener) co_return std::string();
        old = found->second.listener;
    }
    auto handed = holdPortBeside(address, old);
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(port);
        // Ended or forwarded meanwhile: the slot is no longer this hold's.
        taken = found != slots_.end() && found->second.listener == old;
        unmoved_.erase(port);
        if (taken) {
            found->second.listener = handed ? handed->sockets : PortListeners{};
            if (found->second.record) found->second.record->Address = address;
            if (found->second.state() == PortState::Free) slots_.erase(found);
        }
    }
    if (!taken) {
        if (handed) handed->sockets.close();
        co_return std::string();
    }
    auto finishing = finishHandOver(port, old, handed);
    // Its holder is named with the change's other ports, once it is done.
    co_return co_await std::move(finishing);
}

asio::awaitable<bool> Registry::moveForwardLocked(int64_t port, std::string address) {
    // Another spelling of the place it listens at: its sockets stay.
    if (const auto from = record(port); from && sameListenAddress(from->Address, address)) {
        updateRecord(port, [&address](ProxyConfig& live) { live.Address = address; });
        if (const auto renamed = record(port)) channel::SendUpdate(encodeProxyConfig(*renamed));
        co_return true;
    }
    PortListeners oldListener;
    {
        std::lock_guard lock(mutex_);
        PortSlot* slot = forwardedLocked(port);
        if (!slot) co_return true;  // ended meanwhile
        oldListener = slot->listener;
    }
    // Held at the new address before the old lets go.
    auto handed = holdPortBeside(address, oldListener);
    std::shared_ptr<SProxy> old;
    ProxyConfig record;
    {
        std::lock_guard lock(mutex_);
        PortSlot* slot = forwardedLocked(port);
        unmoved_.erase(port);
        if (!slot || slot->listener != oldListener) {
            // Ended, or forwarded again, meanwhile.
            if (handed) handed->sockets.close();
            co_return true;
        }
        // The record stays as a forward waiting for its port until the new
        // instance takes its place; a kill meanwhile ends it as the user's.
        old = std::move(slot->instance);
        slot->listener = handed ? handed->sockets : PortListeners{};
        record = *slot->record;
    }
    auto finishing = finishHandOver(port, oldListener, handed);
    const std::string failed = co_await std::move(finishing);
    old->Close();

    CoreResult<Created> created = Unexpected{CoreError{ErrorKind::BindPort, failed}};
    if (failed.empty()) {
        auto creating = CreateInstance(port, record.ProxyURL, record.Username, record.Password, address,
                                       record.BindingType, old->ProxyInfo());
        created = co_await std::move(creating);
    }
    if (!created) {
        // As a saved forward whose port another program holds: kept in the
        // data file, shown waiting with its holder, tried until the port is
        // free (the range change announces it).
        // Its holder is named once the change is done (unheld_ports.h).
        const std::string holder;
        if (log::debugLinesWanted()) {
            log::line("Port " + std::to_string(port) + " waits on " + address + ": " + created.error().detail);
        }
        record.Address = address;
        {
            std::lock_guard lock(mutex_);
            auto found = slots_.find(port);
            // Ended by the user meanwhile: nothing waits.
            if (found != slots_.end() && found->second.state() == PortState::Waiting) {
                found->second.record = std::move(record);
                found->second.holder = holder;
                reindexLocked(port);
            }
        }
        channel::SendPortStateUpdate(std::to_string(port));
        co_return false;
    }
    if (!created->replacedWaiting) {
        // The user ended the forward while it moved.
        auto killing = SlientKillInstance(port);
        co_await std::move(killing);
        co_return true;
    }
    record.Address = address;
    updateRecord(port, [&record](ProxyConfig& live) { live = record; });
    if (log::debugLinesWanted()) log::line("Port " + std::to_string(port) + " moved to " + address);
    channel::SendUpdate(encodeProxyConfig(record));
    co_return true;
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
        if (slot.listener) co_return true;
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
    for (auto& [port, slot] : slots) {
        if (slot.instance) slot.instance->Close();
        if (slot.listener) runBlocking(closeListener(slot.listener));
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
