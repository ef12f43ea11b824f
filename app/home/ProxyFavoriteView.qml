// Stand-in for the pane's ProxyFavoriteView until the screen itself arrives.
import QtQuick
import Zantaro.Home

PanePlaceholder {
    objectName: "ProxyFavoriteView"
    title: HomeStrings.tr("favorite")
}
