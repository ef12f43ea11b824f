/*
 * Builds the single shared state object and hands it to QML without giving up ownership. It also
 * bounds the loading overlay with a single-shot timer: showing the overlay restarts the timer,
 * hiding it stops the timer, and a timeout hides the overlay and shows an error toast.
 */
#include "shell/state/global_app_states.h"

#include "shell/base/main_thread.h"
#include "shell/base/toash_message.h"

#include <QQmlEngine>

namespace zantaro::shell {

GlobalAppStates& GlobalAppStates::shared() {
    static auto* states = onMainThread(new GlobalAppStates);
    return *states;
}

GlobalAppStates::GlobalAppStates() {
    // Single-shot, so one overdue showing fires once and nothing repeats while the overlay stays
    // hidden.
    loadingLimit_.setSingleShot(true);
    loadingLimit_.setInterval(LongestLoadingWait);
    connect(&loadingLimit_, &QTimer::timeout, this, &GlobalAppStates::loadingOutlivedItsWait);
}

void GlobalAppStates::setIsShowLoading(bool value) {
    // Each showing gets the whole wait; a hidden overlay has none running.
    if (value) {
        loadingLimit_.start();
    } else {
        loadingLimit_.stop();
    }
    assign(isShowLoading_, value, &GlobalAppStates::isShowLoadingChanged);
}

void GlobalAppStates::loadingOutlivedItsWait() {
    // Nothing happens when the overlay is already hidden, so no toast follows it.
    if (!isShowLoading_) return;
    assign(isShowLoading_, false, &GlobalAppStates::isShowLoadingChanged);
    showToast(
        QStringLiteral("No answer came in time; the window is free again. Please check the outcome and try again."),
        AppAlertType::Error);
}

GlobalAppStates* GlobalAppStates::create(QQmlEngine*, QJSEngine*) {
    auto* states = &shared();
    // The instance is a function-local static, so the engine must never delete it.
    QQmlEngine::setObjectOwnership(states, QQmlEngine::CppOwnership);
    return states;
}

void GlobalAppStates::resetForTesting() {
    setIsLogin(false);
    setIsShowLoading(false);
    setIsShowPopupUpdate(true);
    setNeedRefreshFavorite(true);
    setNeedRefreshTotay(true);
    setPlanSelectedId(1);
    setIsProxyStarted(false);
    setOnAppReady(false);
    setOnOpenAppError(false);
    setIsRefund(false);
    setRefundState(RefundState::none);
    // Restores the wait that setLongestLoadingWaitForTesting may have changed.
    loadingLimit_.setInterval(LongestLoadingWait);
}

}  // namespace zantaro::shell
