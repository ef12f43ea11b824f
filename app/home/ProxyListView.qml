// Stand-in for the pane's ProxyListView until the screen itself arrives.
import QtQuick
import Zantaro.Home

PanePlaceholder {
    objectName: "ProxyListView"
    title: HomeStrings.tr("proxyList")
}
