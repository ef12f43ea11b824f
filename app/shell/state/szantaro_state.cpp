#include "shell/state/szantaro_state.h"

#include "service/api_service_manager.h"
#include "service/models/core_error_text.h"
#include "shell/base/app_events.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/core_ports.h"
#include "shell/core_link/core_settings.h"
#include "shell/core_link/packet_payloads.h"
#include "shell/core_link/packet_type.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "threads/executors.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace zantaro::shell {
namespace {

template <class T>
const T* variantAs(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<T>() ? static_cast<const T*>(value.constData()) : nullptr;
}

void renewWithServiceClient(std::function<void(bool)> done) {
    service::APIServiceManager::shared().refreshToken().subscribe(
        [done = std::move(done)](service::Outcome<bool> renewed) { done(renewed && *renewed); });
}

}  // namespace

SZantaroState& SZantaroState::shared() {
    static auto* state = onMainThread(new SZantaroState);
    return *state;
}

SZantaroState::SZantaroState() : renewal_(renewWithServiceClient) {
    connect(&timer_, &QTimer::timeout, this, &SZantaroState::onUpdateTimer);
}

// --- the table

SZantaroState::Range SZantaroState::savedRange() {
    Range range;
    // Both read within their bounds: a start among the TCP ports, a count of
    // 0 or more. The range never runs past the last port.
    range.start = settings::read(settings::startPort);
    range.count = std::min(settings::read(settings::limitPort), settings::tcpPorts.highest - range.start + 1);
    return range;
}

AvoidedPorts SZantaroState::rangePorts() {
    const Range range = savedRange();
    return {range.start, range.count};
}

AvoidedPorts SZantaroState::portsOfTheCore() {
    return withPortsOfTheCore(rangePorts());
}

SZantaroState::Range SZantaroState::currentRange() {
    auto& state = shared();
    std::lock_guard lock(state.rangeMutex_);
    if (!state.inForce_.refusal.isEmpty()) return state.inForce_.held;
    return savedRange();
}

QString SZantaroState::rangeRefusal() const {
    std::lock_guard lock(rangeMutex_);
    return inForce_.refusal;
}

void SZantaroState::readRangeInForce() {
    const SZantaroCore::PortRange held = SZantaroCore::shared().portRange();
    const Range saved = savedRange();
    RangeInForce next{{held.start, held.count}, {}};
    // The core keeps the refusal of a range asked for before; it counts
    // only while the core holds another range than the saved one.
    if (!held.refused.isEmpty() && (held.start != saved.start || held.count != saved.count)) {
        next.refusal =
            QStringLiteral("The port range %1-%2 is not open").arg(saved.start).arg(saved.start + saved.count - 1);
        if (held.count > 0) {
            next.refusal +=
                QStringLiteral("; ports %1-%2 stay in use").arg(held.start).arg(held.start + held.count - 1);
        }
        next.refusal += QStringLiteral(": ") + held.refused;
    }
    bool changed = false;
    {
        std::lock_guard lock(rangeMutex_);
        changed = next.refusal != inForce_.refusal;
        inForce_ = std::move(next);
    }
    if (changed) {
        QMetaObject::invokeMethod(
            this, [this] { emit rangeRefusalChanged(); }, Qt::QueuedConnection);
    }
}

std::map<int64_t, SZantaroState::PortState> SZantaroState::portStates() const {
    std::lock_guard lock(mutex_);
    return portStates_;
}

std::optional<SZantaroState::PortState> SZantaroState::portState(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = portStates_.find(port);
    if (found == portStates_.end()) return std::nullopt;
    return found->second;
}

bool SZantaroState::carriesForwards() const {
    std::lock_guard lock(mutex_);
    return std::any_of(portStates_.begin(), portStates_.end(),
                       [](const auto& entry) { return entry.second == PortState::used; });
}

void SZantaroState::setPortState(int64_t port, PortState state) {
    {
        std::lock_guard lock(mutex_);
        portStates_[port] = state;
        if (probing_) changedWhileProbing_[port] = state;
    }
    emit portStatesChanged();
}

void SZantaroState::forgetPort(int64_t port) {
    {
        std::lock_guard lock(mutex_);
        portStates_.erase(port);
        if (probing_) changedWhileProbing_.erase(port);
    }
    emit portStatesChanged();
}

std::map<int64_t, models::WaitingForwardModel> SZantaroState::readWaiting() {
    std::map<int64_t, models::WaitingForwardModel> byPort;
    const QString list = SZantaroCore::shared().waitingForwards();
    for (auto& forward : models::WaitingForwardModel::decodeListFromString(list.toStdString())) {
        byPort.emplace(forward.index, std::move(forward));
    }
    return byPort;
}

std::optional<models::WaitingForwardModel> SZantaroState::readWaitingAt(int64_t port) {
    const QString list = SZantaroCore::shared().waitingForwardAt(port);
    for (auto& forward : models::WaitingForwardModel::decodeListFromString(list.toStdString())) {
        if (forward.index == port) return std::move(forward);
    }
    return std::nullopt;
}

std::vector<models::WaitingForwardModel> SZantaroState::waitingForwards() const {
    std::lock_guard lock(mutex_);
    std::vector<models::WaitingForwardModel> waiting;
    for (const auto& [port, forward] : waiting_) waiting.push_back(forward);
    return waiting;
}

std::optional<models::WaitingForwardModel> SZantaroState::waitingAt(int64_t port) const {
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(port);
    if (found == waiting_.end()) return std::nullopt;
    return found->second;
}

QString SZantaroState::keptText(const models::WaitingForwardModel& waiting) {
    return QStringLiteral("Port %1 is kept for the saved forward of %2, which waits for the port (%3)")
        .arg(waiting.index)
        .arg(QString::fromStdString(waiting.proxyName()), QString::fromStdString(waiting.waitText()));
}

QString SZantaroState::waitingPortsText(const std::vector<models::WaitingForwardModel>& waiting) {
    return WaitingForwardsNotice::portsText(waiting);
}

void SZantaroState::tellWaitingForwards() {
    waitingNotice_.tell(waitingForwards());
}

void SZantaroState::checkPorts(std::function<void()> completion) {
    runInCoreOrder([this, completion = std::move(completion)] {
        rebuildNow();
        QMetaObject::invokeMethod(
            this,
            [this, completion] {
                emit portStatesChanged();
                if (completion) completion();
            },
            Qt::QueuedConnection);
    });
}

// On the ordered core-call thread.
void SZantaroState::rebuildNow() {
    const Range range = currentRange();
    {
        std::lock_guard lock(mutex_);
        probing_ = true;
        changedWhileProbing_.clear();
    }
    auto& core = SZantaroCore::shared();
    auto waiting = readWaiting();
    std::set<int64_t> waitingPorts;
    for (const auto& [port, forward] : waiting) waitingPorts.insert(port);
    std::map<int64_t, PortState> fresh;
    for (int64_t port = range.start; port < range.start + range.count; ++port) {
        fresh[port] = probe(port, range, waitingPorts).value_or(PortState::free);
    }
    // A saved forward outside the range waits there all the same.
    for (int64_t port : waitingPorts) {
        if (!range.contains(port) && !fresh.count(port)) fresh[port] = PortState::waiting;
    }
    // Forwards a range change left outside the range go on carrying traffic:
    // they stay in the table, as used, until they end.
    for (const auto& forward : models::ProxyForwardModel::decodeListFromString(core.getListForward().toStdString())) {
        if (forward.index && !range.contains(*forward.index) && core.isInstanceRunning(*forward.index)) {
            fresh[*forward.index] = PortState::used;
        }
    }
    std::lock_guard lock(mutex_);
    // What the core reported while the ports were probed is newer than the probes.
    for (const auto& [port, state] : changedWhileProbing_) {
        if (range.contains(port) || state == PortState::used) fresh[port] = state;
    }
    portStates_ = std::move(fresh);
    waiting_ = std::move(waiting);
    probing_ = false;
    changedWhileProbing_.clear();
}

std::optional<SZantaroState::PortState> SZantaroState::probe(int64_t port, const Range& range,
                                                           const std::set<int64_t>& waitingPorts) {
    auto& core = SZantaroCore::shared();
    if (core.isInstanceRunning(port)) return PortState::used;
    // Kept for its saved forward: not a port for another forward.
    if (waitingPorts.count(port)) return PortState::waiting;
    if (!range.contains(port)) return std::nullopt;
    console::debugLine(QStringLiteral("[Core] checkPort"));
    return core.checkFreePort(port) ? PortState::free : PortState::unavailable;
}

void SZantaroState::recheckPort(int64_t port) {
    runInCoreOrder([this, port] {
        const Range range = currentRange();
        // Its own port's saved forward only: a recheck costs what its port
        // costs, however many forwards wait.
        auto waiting = readWaitingAt(port);
        const std::set<int64_t> waitingPorts = waiting ? std::set<int64_t>{port} : std::set<int64_t>{};
        {
            std::lock_guard lock(mutex_);
            if (waiting) {
                waiting_[port] = std::move(*waiting);
            } else {
                waiting_.erase(port);
            }
        }
        // A forward the core ended itself leaves the port to the core, as our
        // own free does: it reads free at once (a probe this early can find
        // the old listener not yet closed).
        if (range.contains(port) && portState(port) == PortState::used &&
            !SZantaroCore::shared().isInstanceRunning(port)) {
            publishProbe(port, PortState::free);
            return;
        }
        publishProbe(port, probe(port, range, waitingPorts));
    });
}

// On the ordered core-call thread, like a rebuild: a rebuild that follows
// probes afresh, one under way keeps this newer answer.
void SZantaroState::publishProbe(int64_t port, std::optional<PortState> state) {
    {
        std::lock_guard lock(mutex_);
        auto known = portStates_.find(port);
        const bool unchanged =
            state ? known != portStates_.end() && known->second == *state : known == portStates_.end();
        if (unchanged) return;
        if (state) {
            portStates_[port] = *state;
        } else {
            portStates_.erase(port);
        }
    }
    QMetaObject::invokeMethod(
        this, [this] { emit portStatesChanged(); }, Qt::QueuedConnection);
}

bool SZantaroState::inRange(int64_t port) {
    return currentRange().contains(port);
}

void SZantaroState::applyPortRange(std::function<void()> completion) {
    // The app channel's listener leaves a range that now covers its port
    // before the core is asked to hold it; the link in use stays.
    moveLinkOutside(rangePorts());
    runInCoreOrder([this] {
        settings::handToCore(settings::CoreSettings::portRange);
        readRangeInForce();
    });
    // Queued behind the hand-over, so the probes cover the range just set.
    checkPorts(std::move(completion));
}

namespace {

// The core names the holders of the ports a change could not have once the
// change is done, in a moment; a toast without them would say less than the
// terminal.
constexpr auto kHolderLookInterval = std::chrono::milliseconds(100);
constexpr int kHolderLooks = 30;

}  // namespace

void SZantaroState::applyAddressFormat() {
    std::set<int64_t> before;
    for (const auto& forward : waitingForwards()) before.insert(forward.index);
    applyPortRange([this, before] { tellLeftWaiting(before, kHolderLooks); });
}

void SZantaroState::tellLeftWaiting(const std::set<int64_t>& before, int triesLeft) {
    std::vector<models::WaitingForwardModel> left;
    bool unnamed = false;
    for (auto& forward : waitingForwards()) {
        if (before.contains(forward.index)) continue;
        const bool said = (forward.holder && !forward.holder->empty()) || (forward.why && !forward.why->empty());
        unnamed = unnamed || !said;
        left.push_back(std::move(forward));
    }
    if (unnamed && triesLeft > 0) {
        QTimer::singleShot(kHolderLookInterval, this,
                           [this, before, triesLeft] { tellLeftWaiting(before, triesLeft - 1); });
        return;
    }
    waitingNotice_.tell(left);
}

void SZantaroState::followRangeChange() {
    emit rangeChangedByApi();
    applyPortRange([this] { emit rangeOfApiInForce(); });
}

void SZantaroState::freePort(int64_t port) {
    const int64_t start = settings::read(settings::startPort);
    killInstance(port < start ? start + port : port);
}

void SZantaroState::markFreed(int64_t port) {
    {
        // A saved forward waiting there ends with it.
        std::lock_guard lock(mutex_);
        waiting_.erase(port);
    }
    waitingNotice_.ended(port);
    if (currentRange().contains(port)) {
        setPortState(port, PortState::free);
    } else {
        forgetPort(port);
    }
}

void SZantaroState::killInstance(int64_t port) {
    markFreed(port);
    runInCoreOrder([port] {
        console::debugLine(QStringLiteral("[Core] kill"));
        SZantaroCore::shared().killInstance(port);
    });
}

void SZantaroState::killInstances(std::vector<int64_t> ports) {
    for (int64_t port : ports) markFreed(port);
    runInCoreOrder([ports = std::move(ports)] { SZantaroCore::shared().killInstances(ports); });
}

void SZantaroState::killPortConfirmed(int64_t port, std::function<void()> completion) {
    runInCoreOrder([port] { SZantaroCore::shared().killPort(port); });
    // The rebuild is queued behind the kill, after the program had time to go.
    QTimer::singleShot(timing_.killPortSettle, this,
                       [this, completion = std::move(completion)] { checkPorts(completion); });
}

void SZantaroState::announcePortFreed(int64_t port, const QString& requestId) {
    checkPorts([this, port, requestId] { emit portFreed(port, requestId); });
}

void SZantaroState::replaceWaitingForward(int64_t port, const QString& requestId) {
    killInstance(port);
    // The rebuild is queued behind the kill.
    checkPorts([this, port, requestId] { emit waitingForwardEnded(port, requestId); });
}

// --- the core's events

void SZantaroState::startObserving() {
    if (observing_) return;
    observing_ = true;
    AppEvents::shared().observe(QString::fromLatin1(notification::portStateUpdate), this,
                                [this](const QVariantMap& info) { handlePortStateUpdate(info); });
}

void SZantaroState::handlePortStateUpdate(const QVariantMap& info) {
    const QVariant msg = info.value(QString::fromLatin1(notification::key::msg));
    if (const auto* online = variantAs<models::PortOnLineUpdateObject>(msg)) {
        console::debugLine(QStringLiteral("PortOnLineUpdateObject(port: %1, isOnline: %2)")
                               .arg(online->port)
                               .arg(online->isOnline ? QStringLiteral("true") : QStringLiteral("false")));
        // The core reports a port going offline also when it ended the port's
        // forward itself (the local API's port_free): the port is looked at again.
        if (!online->isOnline) recheckPort(online->port);
        return;
    }
    if (const auto* record = variantAs<models::PortStateUpdateObject>(msg)) {
        // A forward outside the range (the range moved meanwhile) is a live
        // forward all the same, and it ends the request that asked for it.
        {
            // A saved forward that waited for its port is back.
            std::lock_guard lock(mutex_);
            waiting_.erase(record->index);
        }
        waitingNotice_.back(record->index);
        setPortState(record->index, record->state);
        tasks_.portBound(QString::fromStdString(record->proxyId), QString::fromStdString(record->localAddress));
        return;
    }
    if (const auto* error = variantAs<models::ProxyError>(msg)) {
        onProxyError(error->index, QString::fromStdString(error->id), QString::fromStdString(error->message));
        return;
    }
    const QVariant typeValue = info.value(QString::fromLatin1(notification::key::type));
    const auto* type = variantAs<PacketType>(typeValue);
    if (type && *type == PacketType::CreateListCompleted) {
        if (const auto* key = variantAs<QString>(msg)) tasks_.listCompleted(*key);
        return;
    }
    if (type && *type == PacketType::RestoreCompleted) {
        checkPorts([this] {
            restored_ = true;
            tellWaitingForwards();
            emit restored();
        });
        return;
    }
    if (variantAs<bool>(msg)) {
        checkPorts();
        return;
    }
    // Nothing but the name: the local API changed the port range.
    if (!msg.isValid() && !typeValue.isValid()) followRangeChange();
}

void SZantaroState::onProxyError(int64_t index, const QString& id, const QString& message) {
    const auto error = models::CoreErrorText::read(message.toStdString());
    if (error.kind == error_kinds::Kind::BindPort) {
        // One rebuild for every bind error that comes before it starts: a
        // restore that finds a thousand ports taken reports each of them.
        if (!bindErrorRebuildArmed_) {
            bindErrorRebuildArmed_ = true;
            QTimer::singleShot(timing_.bindErrorRebuildDelay, this, [this] {
                bindErrorRebuildArmed_ = false;
                checkPorts();
            });
        }
    } else if (error.refusedTokens()) {
        // The core's tokens were refused: renew them, then send the request again.
        if (tasks_.awaitRenewal(id)) renewTokensThenRetry(id);
        return;
    }
    tasks_.failed(id, message, localAddress(index));
}

void SZantaroState::renewTokensThenRetry(const QString& key) {
    renewal_([this, key](bool renewed) {
        QMetaObject::invokeMethod(
            this, [this, key, renewed] { tasks_.renewalEnded(key, renewed); }, Qt::QueuedConnection);
    });
}

// --- forward requests

void SZantaroState::forwardProxyToPort(int64_t port, const QString& proxyId, const QString& clientCountryCode,
                                       const QString& plan, Completion callback) {
    if (portState(port) == PortState::unavailable) {
        // Another program holds the port. Only the user may have it stopped,
        // and the screen that started the forward is the one that asks, once.
        checkPorts([port, callback = std::move(callback)] {
            if (callback) callback(QStringLiteral("Port %1 unavailable").arg(port), std::nullopt);
        });
        return;
    }
    if (auto waiting = waitingAt(port)) {
        // Only the user replaces a saved forward, and the screen asks first.
        if (callback) callback(keptText(*waiting), std::nullopt);
        return;
    }
    CreateProxyTaskModel task;
    task.callback = std::move(callback);
    task.retry = [port, proxyId, clientCountryCode, plan] {
        executors::blockingForwards().start(
            [=] { SZantaroCore::shared().createLocal(port, proxyId, clientCountryCode, plan); });
    };
    task.expiredTime = now() + timing_.singleForwardExpiry.count();
    task.fallback = localAddress(port);
    armExpiry(task.expiredTime);
    auto send = task.retry;
    tasks_.add(proxyId, std::move(task));
    send();
}

void SZantaroState::registerCreateTask(const QString& key, const QString& countryCode, const QString& state,
                                       const QString& city, const QString& isp, const QString& zip, const QString& plan,
                                       int64_t number, Completion callback, Completion progress) {
    registerTask(key, std::move(callback), std::move(progress), [=] {
        return SZantaroCore::shared().createListLocal(key, countryCode, state, city, isp, zip, plan, number);
    });
}

void SZantaroState::registerCreateListTask(const QString& key, const QString& countryCode, const QString& state,
                                           const QString& city, const QString& isp, const QString& zip,
                                           const QString& plan, int64_t number, int64_t listMode, Completion callback,
                                           Completion progress) {
    registerTask(key, std::move(callback), std::move(progress), [=] {
        return SZantaroCore::shared().createListLocalV2(key, countryCode, state, city, isp, zip, plan, number,
                                                        listMode);
    });
}

void SZantaroState::registerTask(const QString& key, Completion callback, Completion progress,
                                 std::function<bool()> forwardList) {
    CreateProxyTaskModel task;
    task.callback = std::move(callback);
    // Present for every list task: it tells the task from a single forward.
    task.progress = progress ? std::move(progress) : [](std::optional<QString>, std::optional<QString>) {};
    // Each attempt's answer says whether it bound anything; a list that bound
    // nothing is a failure, not a success.
    task.retry = [this, key, forwardList] {
        const uint64_t attempt = tasks_.attemptOf(key);
        executors::blockingForwards().start([this, key, attempt, forwardList] {
            const bool boundAny = forwardList();
            QMetaObject::invokeMethod(
                this, [this, key, attempt, boundAny] { tasks_.listResult(key, attempt, boundAny); },
                Qt::QueuedConnection);
        });
    };
    task.expiredTime = now() + timing_.listForwardExpiry.count();
    armExpiry(task.expiredTime);
    auto send = task.retry;
    tasks_.add(key, std::move(task));
    send();
}

void SZantaroState::onUpdateTimer() {
    tasks_.sweep(now());
}

void SZantaroState::armExpiry(int64_t expiredTime) {
    // The sweep completes tasks whose expiry lies before its own clock: one
    // second past the expiry is the first moment this one qualifies.
    const int64_t seconds = std::max<int64_t>(expiredTime - now() + 1, 0);
    QTimer::singleShot(std::chrono::seconds(seconds), this, &SZantaroState::onUpdateTimer);
}

void SZantaroState::startTimer() {
    timer_.start(timing_.sweepInterval);
}

QString SZantaroState::localAddress(int64_t port) {
    return AppSetting::shared().ipFormat().replace(QLatin1String("%d"), QString::number(port));
}

int64_t SZantaroState::now() const {
    return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch();
}

// --- tests

void SZantaroState::setClockForTesting(std::function<int64_t()> nowSeconds) {
    clock_ = std::move(nowSeconds);
}

void SZantaroState::setTimingForTesting(Timing timing) {
    timing_ = timing;
    if (timer_.isActive()) timer_.start(timing_.sweepInterval);
}

void SZantaroState::setTokenRenewalForTesting(TokenRenewal renewal) {
    renewal_ = renewal ? std::move(renewal) : TokenRenewal(renewWithServiceClient);
}

void SZantaroState::resetForTesting() {
    timer_.stop();
    tasks_.clear();
    timing_ = {};
    clock_ = {};
    renewal_ = renewWithServiceClient;
    restored_ = false;
    bindErrorRebuildArmed_ = false;
    waitingNotice_.reset();
    {
        std::lock_guard lock(rangeMutex_);
        inForce_ = {};
    }
    std::lock_guard lock(mutex_);
    portStates_.clear();
    waiting_.clear();
    changedWhileProbing_.clear();
}

}  // namespace zantaro::shell
