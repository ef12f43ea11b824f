// The screen of one proxy list: its title, the filter bar, the sortable
// table of proxies with the white loading overlay and the row's right-click
// port menu. TodayListView, ProxyFavoriteView and ProxyListView set what
// differs: the list, its title, the row's offers and the events it follows
// (ListScreenController).
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Lists

Item {
    id: screen

    // The list's view model (TodayListViewModel, ProxyFavoriteViewModel or
    // ProxyListViewModel).
    property ProxyTableViewModel viewModel: null
    property alias screenKind: controller.screen
    // The main window's selected menu item is this screen's.
    property alias isSelected: controller.isSelected
    property string title
    property bool isTodayList: false
    property bool isShowEdit: false
    readonly property alias controller: controller
    readonly property alias table: table
    readonly property alias contentMenu: menu

    signal tapFavorite(int index)
    signal tapEdit(int index)
    signal tapRefund(int index)

    readonly property bool loading: viewModel !== null && (viewModel.showLoadingView || viewModel.isLoading)

    ListScreenController {
        id: controller
        viewModel: screen.viewModel
    }

    Component.onCompleted: controller.appear()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 0
        z: 2

        Text {
            objectName: "screenTitle"
            textFormat: Text.PlainText
            text: screen.title
            font: MyFont.font(MyFont.Medium, 25)
            color: ColorAsset.primaryColor
            Layout.bottomMargin: 20
        }

        ListFilterBar {
            objectName: "filterBar"
            Layout.fillWidth: true
            Layout.bottomMargin: 18
            filters: screen.viewModel ? screen.viewModel.filters : null
            onSearch: screen.viewModel.fetchList()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            GTableView {
                id: table
                objectName: "proxyTable"
                anchors.fill: parent
                viewModel: screen.viewModel
                isEnableRightClick: true
                // Signed out there is nothing to search: the list needs a sign-in.
                titleEmpty: GlobalAppStates.isLogin ? KitStrings.text("Global", "titleEmpty", "No results")
                                                    : KitStrings.text("Global", "titleSignedOut", "Not signed in")
                descEmpty: GlobalAppStates.isLogin
                           ? KitStrings.text("Global", "descEmpty", "No proxies matching the search results found")
                           : KitStrings.text("Global", "descSignedOut", "Sign in to see your account's proxies")
                rowItemBuilder: Component {
                    ProxyListItemView {
                        isTodayList: screen.isTodayList
                        isShowEdit: screen.isShowEdit
                        onTapFavorite: screen.tapFavorite(rowIndex)
                        onTapEdit: if (row) screen.tapEdit(rowIndex)
                        onTapRefund: screen.tapRefund(rowIndex)
                    }
                }
                onActionSort: (column, state) => screen.viewModel.sortByHeader(column, state)
            }

            Rectangle {
                objectName: "listLoadingOverlay"
                anchors.fill: parent
                color: "white"
                opacity: screen.loading ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
                }

                // The table under a fetch takes no clicks.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                }

                LogoLoadingAnimationView {
                    objectName: "listLoadingLogo"
                    anchors.centerIn: parent
                    isLoading: screen.loading
                    onDone: screen.viewModel.showLoadingView = false
                    onTimeOut: controller.loadingTimedOut()
                }
            }
        }
    }

    ContentMenu {
        id: menu
        objectName: "rowMenu"
        menu: screen.viewModel ? screen.viewModel.contentMenu : []
        userData: screen.viewModel ? screen.viewModel.selectedItem : null
        position: screen.viewModel ? screen.viewModel.positionClick : Qt.point(0, 0)
        isPresent: screen.viewModel ? screen.viewModel.isShowPopupSelect : false
        // The browser notice hears Escape before the menu, as before every card.
        escapeTakenInFront: WebPages.noticeShown
        onSelectedItem: (item, userData) => screen.viewModel.onSelectContentMenu(item)
    }

    // The menu closes itself on a click elsewhere; the list hears of it.
    Connections {
        target: menu.menuState
        function onIsPresentChanged() {
            if (screen.viewModel && screen.viewModel.isShowPopupSelect !== menu.isPresent)
                screen.viewModel.isShowPopupSelect = menu.isPresent
        }
    }
}
