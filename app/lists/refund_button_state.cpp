#include "refund_button_state.h"

#include "app_events.h"
#include "global_app_states.h"
#include "notification_names.h"
#include "proxy_cell_text.h"

namespace zantaro::lists {

namespace {

RefundClock& sharedClock() {
    static RefundClock clock = systemRefundClock;
    return clock;
}

}  // namespace

RefundButtonState::RefundButtonState(QObject* parent) : QObject(parent), clock_(sharedClock()) {
    auto& events = shell::AppEvents::shared();
    for (const char* name : {shell::notification::onRefundDone, shell::notification::onRefundFail})
        events.observe(QString::fromLatin1(name), this, [this](const QVariantMap& info) { onRefundResult(info); });
    connect(&shell::GlobalAppStates::shared(), &shell::GlobalAppStates::isRefundChanged, this, [this] {
        if (!shell::GlobalAppStates::shared().isRefund()) stopRunning();
    });
}

void RefundButtonState::setClockForTesting(RefundClock clock) {
    sharedClock() = clock ? std::move(clock) : RefundClock(systemRefundClock);
}

void RefundButtonState::setRow(const QVariant& row) {
    const bool another = !hasShownRow_ || !ProxyCell::sameProxy(row_, row);
    row_ = row;
    emit rowChanged();
    if (another && complete_) runWindowRule();
}

void RefundButtonState::setIsTodayList(bool today) {
    if (isTodayList_ == today) return;
    isTodayList_ = today;
    emit changed();
}

void RefundButtonState::componentComplete() {
    complete_ = true;
    runWindowRule();
}

void RefundButtonState::runWindowRule() {
    hasShownRow_ = true;
    if (!isTodayList_) return;
    set(isShowRefund_, refundWindowOpen(row_.toMap(), clock_));
}

bool RefundButtonState::beginRefund() {
    if (shell::GlobalAppStates::shared().isRefund()) return false;
    showProgress_ = true;
    isShowRefundProcess_ = true;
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
    isShowRefund_ = false;
    stopRunning();
    emit changed();
}

void RefundButtonState::stopRunning() {
    if (!showProgress_ && !isShowRefundProcess_) return;
    showProgress_ = false;
    isShowRefundProcess_ = false;
    emit changed();
}

void RefundButtonState::set(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit changed();
}

}  // namespace zantaro::lists
