// The favourites: the starred proxies with their notes; the star removes a
// favourite and the pen opens the main window's note popup.
import QtQuick
import Zantaro.Kit
import Zantaro.Lists

ListScreen {
    objectName: "ProxyFavoriteView"
    screenKind: ListScreenController.Favorite
    title: KitStrings.text("Global", "favorite", "Favorites")
    isShowEdit: true
    onTapFavorite: index => viewModel.removeFavorite(index)
    onTapEdit: index => viewModel.showEditNote(index)
}
