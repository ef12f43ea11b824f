// The proxy list: a page of the service's proxies chosen by the filters, less
// those already bound to a port.
import QtQuick
import Zantaro.Kit
import Zantaro.Lists

ListScreen {
    objectName: "ProxyListView"
    screenKind: ListScreenController.ProxyList
    title: KitStrings.text("Global", "proxyList", "Proxy List")
    onTapFavorite: index => viewModel.toggleFavorite(index)
}
