// The main window's root view: the left menu, the header bar over the
// screen the menu selects, the account area at the right and the bottom bar
// over the lists (which screens there are, and which have the bar, the
// screens' table says); over that content the popups, the loading overlay
// and the toast. While a popup is open the content is blurred and takes no
// input. F6 and Shift+F6 move the keyboard from region to region (the left
// menu, the header, the screen, the bottom bar, the account area), onto the
// first control of each.
import QtQuick
import Zantaro.Kit
import Zantaro.Home
import Zantaro.Shell

Item {
    id: home
    objectName: "homeView"

    // Made once, with the view; it lives as long as the window.
    readonly property HomeViewModel viewModel: HomeViewModel {}
    // See HomePopupLayer.drawsUpdatePopups.
    property bool drawsUpdatePopups: true
    readonly property var globalState: GlobalAppStates

    readonly property bool anyPopup: viewModel.anyPopupShown
    // The selected screen's row of the screens' table.
    readonly property var screen: viewModel.selectedScreen
    readonly property int accountAreaWidth: 220

    Component.onCompleted: {
        viewModel.loadIpFormats()
        viewModel.checkEnvironment()
    }

    readonly property var keyboardRegions: [leftMenu, header, pane, bottomBar, accountArea]
    Shortcut {
        sequence: "F6"
        enabled: !home.anyPopup
        onActivated: KeyboardFocus.moveToRegion(home.keyboardRegions, true)
    }
    Shortcut {
        sequence: "Shift+F6"
        enabled: !home.anyPopup
        onActivated: KeyboardFocus.moveToRegion(home.keyboardRegions, false)
    }

    Item {
        id: mainContent
        objectName: "mainContent"

        // Radius of the blur behind an open popup.
        readonly property real blurRadius: home.anyPopup ? 10 : 0

        anchors.fill: parent
        z: 2
        enabled: !home.anyPopup

        Rectangle {
            anchors.fill: parent
            color: ColorAsset.primaryColor
        }

        HomeLeftMenuView {
            id: leftMenu
            objectName: "leftMenu"
            z: 1
            height: parent.height
            selectedItem: home.viewModel.selectedItem
            onSelect: typeItem => home.viewModel.selectedItem = typeItem
        }

        // The working area: the centre column and the account area.
        Item {
            id: workingArea
            objectName: "workingArea"
            x: 90
            y: 32
            width: parent.width - 90
            height: parent.height - 32

            RoundedCorners {
                anchors.fill: parent
                color: ColorAsset.bgHeader
                tl: 20
            }

            Item {
                id: centreColumn
                objectName: "centreColumn"
                width: parent.width - home.accountAreaWidth
                height: parent.height
                clip: true

                RoundedCorners {
                    width: parent.width
                    height: 60
                    color: ColorAsset.bgHeader
                    tl: 20
                }

                HomeHeaderView {
                    id: header
                    objectName: "header"
                    width: parent.width
                    homeModel: home.viewModel
                    isShowUpdate: home.viewModel.isShowUpdateRight
                    onTapUpdate: home.viewModel.openPopup(HomePopup.UpdateOffer)
                }

                // The selected screen, made anew each time it is chosen, with
                // the view model the table names for it (a list screen, and
                // only a list screen, is told it is the one shown).
                Loader {
                    id: pane
                    objectName: "pane"
                    y: header.height
                    width: parent.width
                    height: parent.height - header.height

                    function show(screen) {
                        const model = screen.viewModel !== "" ? home.viewModel[screen.viewModel] : null
                        const properties = model ? { viewModel: model } : {}
                        if (screen.listScreen)
                            properties.isSelected = true
                        setSource(screen.source, properties)
                    }

                    Component.onCompleted: show(home.screen)
                    Connections {
                        target: home
                        function onScreenChanged() { pane.show(home.screen) }
                    }
                }

                Connections {
                    target: pane.item
                    ignoreUnknownSignals: true
                    function onTapHistory() { home.viewModel.openPopup(HomePopup.ApiHistory) }
                    function onShowLogin() { home.viewModel.openPopup(HomePopup.RequireSignIn) }
                }

                HomeBottomBar {
                    id: bottomBar
                    objectName: "bottomBar"
                    visible: home.screen.bottomBar
                    anchors.bottom: parent.bottom
                    width: parent.width
                    signedIn: home.viewModel.isSignedIn
                    onOpenForwardList: home.viewModel.openPopup(HomePopup.ForwardedPorts)
                    onRefresh: AppEvents.post("onRefreshListProxy", {})
                }
            }

            HomeRightItemView {
                id: accountArea
                objectName: "accountArea"
                x: centreColumn.width
                width: home.accountAreaWidth
                height: parent.height
                onTapSignIn: home.viewModel.openPopup(HomePopup.SignIn)
                onTapLogout: home.viewModel.openPopup(HomePopup.SignOut)
                onTapUpdate: home.viewModel.openPopup(HomePopup.UpdateOffer)
                onTapShareCode: home.viewModel.openPopup(HomePopup.ShareCode)
            }
        }
    }

    PopupBlur {
        objectName: "contentBlur"
        anchors.fill: mainContent
        z: 3
        source: mainContent
        radius: mainContent.blurRadius
    }

    HomePopupLayer {
        objectName: "popupLayer"
        anchors.fill: parent
        z: 4
        model: home.viewModel
        drawsUpdatePopups: home.drawsUpdatePopups
    }

    HomeLoadingOverlay {
        objectName: "loadingOverlay"
        anchors.fill: parent
        z: 5
    }

    // The toast: at the bottom of the centre column, within it whatever its
    // length (never over the menu or the account area), gone once the
    // model's clock says it has been read; a tap elsewhere or a swipe down
    // sends it away.
    AppAlertView {
        id: toast
        objectName: "toast"

        readonly property bool shown: home.viewModel.showError

        z: 6
        width: Math.min(implicitWidth, centreColumn.width - 40)
        x: workingArea.x + (centreColumn.width - width) / 2
        anchors.bottom: parent.bottom
        // Clear of the bottom bar's buttons.
        anchors.bottomMargin: 90
        type: home.viewModel.errorType
        message: home.viewModel.toastText
        opacity: shown ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        MouseArea {
            id: toastArea
            anchors.fill: parent
            hoverEnabled: true
            property real pressY: 0
            onPressed: mouse => pressY = mouse.y
            onReleased: mouse => {
                if (mouse.y - pressY > 20) home.viewModel.showError = false
            }
        }

        Connections {
            target: TapAnyWhere
            function onPosted() {
                if (toast.shown && !toastArea.containsMouse && !toastArea.pressed) home.viewModel.showError = false
            }
        }
    }

    // A page the browser is being opened for, or that no browser could be
    // opened for: its address, to copy. A strip at the very top, over
    // nothing a card in front needs, and in front of every card and menu of
    // the window (the update cards and the row menus lie beside this view,
    // on the window's own layer), as Escape reaches it first.
    BrowserNotice {
        objectName: "browserNotice"
        parent: Window.window ? Window.window.contentItem : home
        z: 100
        visible: WebPages.noticeShown
        width: Math.min(implicitWidth, parent.width - 40)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 2
        opening: WebPages.openingAddress !== ""
        address: opening ? WebPages.openingAddress : WebPages.unopenedAddress
        copied: WebPages.copied
        onCopy: WebPages.copyUnopenedAddress()
        onClose: WebPages.dismiss()
    }
}
