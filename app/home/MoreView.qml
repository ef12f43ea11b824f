// Stand-in for the pane's MoreView until the screen itself arrives.
import QtQuick
import Zantaro.Home

PanePlaceholder {
    objectName: "MoreView"
    title: HomeStrings.tr("more")
}
