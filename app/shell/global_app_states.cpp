#include "global_app_states.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace zantaro::shell {

GlobalAppStates& GlobalAppStates::shared() {
    static auto* states = [] {
        auto* created = new GlobalAppStates;
        if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread()) {
            created->moveToThread(app->thread());
        }
        return created;
    }();
    return *states;
}

GlobalAppStates* GlobalAppStates::create(QQmlEngine*, QJSEngine*) {
    auto* states = &shared();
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
