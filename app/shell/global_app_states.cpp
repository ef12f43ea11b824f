/*
 * Hands C++ and QML the same single GlobalAppStates object, and can set its flags back to fixed
 * starting values.
 */
#include "global_app_states.h"

#include "main_thread.h"

#include <QQmlEngine>

namespace zantaro::shell {

GlobalAppStates& GlobalAppStates::shared() {
    static auto* states = onMainThread(new GlobalAppStates);
    return *states;
}

GlobalAppStates* GlobalAppStates::create(QQmlEngine*, QJSEngine*) {
    auto* states = &shared();
    // C++ ownership keeps the QML engine from deleting the shared object that C++ callers still
    // hold.
    QQmlEngine::setObjectOwnership(states, QQmlEngine::CppOwnership);
    return states;
}

void GlobalAppStates::resetForTesting() {
    setIsLogin(false);
    setIsShowLoading(false);
    setIsShowPopupUpdate(true);
    setNeedRefreshFavorite(true);
    setNeedRefreshTotay(true);
    setPlanSelected(PlanSelectItem::plan1);
    setPlanSelectedId(1);
    setIsProxyStarted(false);
    setOnAppReady(false);
    setOnOpenAppError(false);
    setIsRefund(false);
    setRefundState(RefundState::none);
    setIpsCount(1);
}

}  // namespace zantaro::shell
