// The plan card of the account area over its model: the remaining IPs, their
// refresh, the pricing page and the share code.
import QtQuick
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Home

Item {
    id: plan

    signal shareCode

    readonly property PlanCardModel model: PlanCardModel {}

    implicitWidth: 180
    implicitHeight: card.implicitHeight

    PlanItemViewV2 {
        id: card
        objectName: "planCard"
        width: parent.width
        totalIPS: plan.model.totalIPS
        countKnown: plan.model.countKnown
        loadFailure: plan.model.loadFailure
        showProgress: plan.model.refreshing
        counterIdentity: GlobalAppStates.isLogin
        onTapRefresh: plan.model.refresh()
        onTapTryAgain: plan.model.refresh()
        onTapAddIp: WebPages.open(plan.model.pricingUrl)
        onTapShareCode: plan.shareCode()
    }

    Component.onCompleted: model.appear()
}
