/*
 * Keeps each refund button's offer and running flags by proxy id in one table for the process, so
 * a rebuilt cell for the same proxy takes over what its former cell showed instead of rerunning
 * the window rule. The rule runs when a state first gets a row or a different proxy, once QML has
 * completed it. beginRefund marks the refund running; a matching done or fail notification,
 * refundAsked finding no global refund, or the global refund flag dropping clears it, and remember
 * stores each change.
 */
#include "lists/refund_button_state.h"

#include "kit/base/assign_if_changed.h"
#include "lists/proxy_cell_text.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/state/global_app_states.h"

#include <QHash>

namespace zantaro::lists {

namespace {

// One clock for the process; each state copies it when constructed, so a clock set for tests
// reaches only states made afterwards.
RefundClock& sharedClock() {
    static RefundClock clock = systemRefundClock;
    return clock;
}

// What each proxy's button shows, by proxy id: a table reset rebuilds the
// rows' cells, and the new cell of a proxy shows what the former one did
// (the offer decided when the proxy was first shown, a refund running).
struct ProxyRefund {
    bool offered = false;
    bool running = false;
};

QHash<QString, ProxyRefund>& proxyRefunds() {
    static auto* refunds = new QHash<QString, ProxyRefund>;
    return *refunds;
}

}  // namespace

RefundButtonState::RefundButtonState(QObject* parent) : QObject(parent), clock_(sharedClock()) {
    auto& events = shell::AppEvents::shared();
    for (const char* name : {shell::notification::onRefundDone, shell::notification::onRefundFail})
        events.observe(QString::fromLatin1(name), this, [this](const QVariantMap& info) { onRefundResult(info); });
    // Any end of the global refund, whatever proxy it was for, stops this button's ring;
    // stopRunning does nothing when it was not running.
    connect(&shell::GlobalAppStates::shared(), &shell::GlobalAppStates::isRefundChanged, this, [this] {
        if (!shell::GlobalAppStates::shared().isRefund()) stopRunning();
    });
}

void RefundButtonState::setClockForTesting(RefundClock clock) {
    sharedClock() = clock ? std::move(clock) : RefundClock(systemRefundClock);
}

void RefundButtonState::forgetProxies() {
    proxyRefunds().clear();
}

QString RefundButtonState::proxyId() const {
    const QVariant id = row_.toMap().value(QStringLiteral("id"));
    // Non-string ids read as empty, and an empty id is never stored or looked up, so such rows
    // rerun the window rule each time.
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

void RefundButtonState::remember() {
    const QString id = proxyId();
    if (!id.isEmpty()) proxyRefunds()[id] = {isShowRefund_, isShowRefundProcess_};
}

void RefundButtonState::setRow(const QVariant& row) {
    // A later row for the same proxy keeps the state; only the first row or another proxy reruns
    // the rule, and while QML is still building the object the rule waits for componentComplete.
    const bool another = !hasShownRow_ || !ProxyCell::sameProxy(row_, row);
    row_ = row;
    emit rowChanged();
    if (another && complete_) runWindowRule();
}

void RefundButtonState::setIsTodayList(bool today) {
    if (kit::assignIfChanged(isTodayList_, today)) emit changed();
}

void RefundButtonState::componentComplete() {
    complete_ = true;
    runWindowRule();
}

void RefundButtonState::runWindowRule() {
    hasShownRow_ = true;
    if (!isTodayList_) return;
    const auto known = proxyRefunds().constFind(proxyId());
    if (known != proxyRefunds().cend() && !proxyId().isEmpty()) {
        // Shown before: the proxy's own state, not the rule at this moment.
        const bool running = known->running && shell::GlobalAppStates::shared().isRefund();
        const bool changes = isShowRefund_ != known->offered || isShowRefundProcess_ != running;
        isShowRefund_ = known->offered;
        showProgress_ = isShowRefundProcess_ = running;
        if (changes) emit changed();
        return;
    }
    set(isShowRefund_, refundWindowOpen(row_.toMap(), clock_));
    remember();
}

bool RefundButtonState::beginRefund() {
    if (shell::GlobalAppStates::shared().isRefund()) return false;
    showProgress_ = true;
    isShowRefundProcess_ = true;
    remember();
    emit changed();
    return true;
}

void RefundButtonState::refundAsked() {
    if (!shell::GlobalAppStates::shared().isRefund()) stopRunning();
}

void RefundButtonState::onRefundResult(const QVariantMap& info) {
    const QVariant proxyId = info.value(QString::fromLatin1(shell::notification::key::proxyId));
    const QVariant ownId = row_.toMap().value(QStringLiteral("id"));
    if (proxyId.typeId() != QMetaType::QString || ownId.typeId() != QMetaType::QString) return;
    if (proxyId.toString() != ownId.toString()) return;
    // A result, done or failed, withdraws the offer, and remember keeps it withdrawn for later
    // cells of this proxy.
    isShowRefund_ = false;
    stopRunning();
    remember();
    emit changed();
}

void RefundButtonState::stopRunning() {
    if (!showProgress_ && !isShowRefundProcess_) return;
    showProgress_ = false;
    isShowRefundProcess_ = false;
    remember();
    emit changed();
}

void RefundButtonState::set(bool& flag, bool value) {
    if (kit::assignIfChanged(flag, value)) emit changed();
}

}  // namespace zantaro::lists
