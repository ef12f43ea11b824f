// The Today list: the day's proxies with their local ports, the star, and
// the refund button within a minute of a proxy's issue.
import QtQuick
import Zantaro.Kit
import Zantaro.Lists

ListScreen {
    objectName: "TodayListView"
    screenKind: ListScreenController.TodayList
    title: KitStrings.text("Global", "todayList", "Today list")
    isTodayList: true
    onTapFavorite: index => viewModel.toggleFavorite(index)
    onTapRefund: index => viewModel.refundRow(index)
}
