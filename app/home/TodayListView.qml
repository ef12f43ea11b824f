// Stand-in for the pane's TodayListView until the screen itself arrives.
import QtQuick
import Zantaro.Home

PanePlaceholder {
    objectName: "TodayListView"
    title: HomeStrings.tr("todayList")
}
