// The popups of the main window, drawn in slots back to front; a later
// slot lies in front. Which card a slot shows, and what a press on a card or
// beside it leads to, the model decides (HomeViewModel and its popup rules):
// this layer draws the cards the model names and reports each press with the
// card it belongs to. Each card's item says which card it draws (`card`).
// Every popup but the sign-in card and the refund message lies on a dimmed
// backdrop. The keyboard goes back where it came from as the popups close.
import QtQuick
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Home
import Zantaro.Api
import Zantaro.Lists

Item {
    id: popupLayer

    property HomeViewModel model
    // False where the window draws the update popups itself (its update
    // host); the flags still lock the content under them.
    property bool drawsUpdatePopups: true

    readonly property var m: model
    readonly property int slot1: m ? m.accountSlot : HomePopup.None
    readonly property bool slot2: !!m && m.checkAppAvailable !== AppAvailableState.None
    readonly property bool slot3: !!m && m.settingsFailureShown
    readonly property int slot4: m ? m.inputSlot : HomePopup.None
    readonly property bool slot5: !!m && m.busyPortShown
    readonly property int slot7: m ? m.updateSlot : HomePopup.None

    // The titles of the update road's stand-in cards, for a window without
    // its own update host.
    readonly property var updateTitles: ({
        [HomePopup.UpdateOffer]: "New Update",
        [HomePopup.UpdateProgress]: "Updating",
        [HomePopup.UpdateDone]: "Update downloaded",
        [HomePopup.DownloadFailed]: "Update failed"
    })

    // Escape goes to the card in front, which closes as its close icon or
    // Cancel closes it, unless it holds (see popup_cards.h). The update
    // host hears it for the update cards it draws; the browser notice, in
    // front of every card, hears it first.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: !!popupLayer.m && popupLayer.m.anyPopupShown && !WebPages.noticeShown
                 && (popupLayer.drawsUpdatePopups || popupLayer.slot7 === HomePopup.None)
        onActivated: {
            // The history's own card in front of it goes first.
            if (popupLayer.m.frontPopup() === HomePopup.ApiHistory && historyLoader.item
                    && historyLoader.item.closeOwnCard())
                return
            popupLayer.m.escapePopup()
        }
    }

    // A popup opened from the keyboard gives it back, as the last one
    // closes, to the control that opened it.
    KeyboardReturn {
        open: !!popupLayer.m && popupLayer.m.anyPopupShown
    }

    // The dimmed ground under a popup; it takes every click meant for the
    // content behind it, and the model hears of a tap beside `card`.
    component Backdrop: Rectangle {
        id: backdrop
        property int card: HomePopup.None
        signal tappedBeside(int card)
        anchors.fill: parent
        color: ColorAsset.bgBlurColor
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: backdrop.tappedBeside(backdrop.card)
        }
    }

    // (1) Sign-in, forwarded ports, sign-out, sign-in required, API history.
    Item {
        objectName: "slot1"
        anchors.fill: parent
        visible: popupLayer.slot1 !== HomePopup.None
        Backdrop {
            objectName: "slot1Backdrop"
            // The sign-in card brings its own ground.
            visible: popupLayer.slot1 !== HomePopup.SignIn
            card: popupLayer.slot1
            onTappedBeside: card => popupLayer.m.tapBesidePopup(card)
        }
        // The account module's card, made anew (with a new model) each time.
        Loader {
            id: loginLoader
            objectName: "loginLoader"
            readonly property int card: HomePopup.SignIn
            anchors.fill: parent
            active: popupLayer.slot1 === HomePopup.SignIn
            source: "qrc:/Zantaro/Account/LoginView.qml"
        }
        Connections {
            target: loginLoader.item
            ignoreUnknownSignals: true
            function onTapClose() { popupLayer.m.closePopup(HomePopup.SignIn) }
        }
        // A new history, read afresh, each time it is shown.
        Loader {
            id: historyLoader
            objectName: "apiHistoryLoader"
            readonly property int card: HomePopup.ApiHistory
            active: popupLayer.slot1 === HomePopup.ApiHistory
            anchors.centerIn: parent
            sourceComponent: ApiHistoryView {
                onTapClose: popupLayer.m.closePopup(HomePopup.ApiHistory)
            }
        }
        PopupConfirmView {
            objectName: "signOutPopup"
            // Signing out halts every proxy service.
            cautious: true
            readonly property int card: HomePopup.SignOut
            visible: popupLayer.slot1 === HomePopup.SignOut
            anchors.centerIn: parent
            title: HomeStrings.tr("confirmSignOut")
            desc: HomeStrings.tr("logOutAlert")
            titleButton: HomeStrings.tr("titleLogout")
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmPopup(HomePopup.SignOut)
            onCancel: popupLayer.m.closePopup(HomePopup.SignOut)
        }
        PopupConfirmView {
            objectName: "requireSignInPopup"
            readonly property int card: HomePopup.RequireSignIn
            visible: popupLayer.slot1 === HomePopup.RequireSignIn
            anchors.centerIn: parent
            title: "Require sign-in"
            desc: "You must Sign in to use the proxy"
            titleButton: "Sign in"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmPopup(HomePopup.RequireSignIn)
            onCancel: popupLayer.m.closePopup(HomePopup.RequireSignIn)
        }
        // Made anew, with a new model, each time it opens.
        Loader {
            objectName: "forwardListLoader"
            readonly property int card: HomePopup.ForwardedPorts
            active: popupLayer.slot1 === HomePopup.ForwardedPorts
            anchors.centerIn: parent
            sourceComponent: ProxyForwardListView {
                onTapClose: popupLayer.m.closePopup(HomePopup.ForwardedPorts)
            }
        }
    }

    // (2) The environment check, opened only when it failed.
    Item {
        objectName: "slot2"
        anchors.fill: parent
        visible: popupLayer.slot2
        Backdrop {
            objectName: "slot2Backdrop"
            card: HomePopup.Environment
            onTappedBeside: card => popupLayer.m.tapBesidePopup(card)
        }
        Loader {
            readonly property int card: HomePopup.Environment
            anchors.centerIn: parent
            active: popupLayer.slot2
            sourceComponent: CheckAppAvaiableView {
                objectName: "environmentPopup"
                isSuccess: popupLayer.m.checkAppAvailable === AppAvailableState.Success
                problem: popupLayer.m.environmentProblem
                onTapClose: popupLayer.m.closePopup(HomePopup.Environment)
            }
        }
    }

    // (3) The start-up settings could not be read: only its buttons leave it.
    Item {
        objectName: "slot3"
        anchors.fill: parent
        visible: popupLayer.slot3
        Backdrop {
            objectName: "slot3Backdrop"
            card: HomePopup.SettingsFailure
            onTappedBeside: card => popupLayer.m.tapBesidePopup(card)
        }
        PopupConfirmView {
            objectName: "settingsFailurePopup"
            readonly property int card: HomePopup.SettingsFailure
            anchors.centerIn: parent
            title: "Failed to update application settings"
            desc: "An error occurred, please try again"
            titleButton: "Try again"
            titleCancel: "Exit"
            onConfirm: popupLayer.m.confirmPopup(HomePopup.SettingsFailure)
            onCancel: popupLayer.m.closePopup(HomePopup.SettingsFailure)
        }
    }

    // (4) Share code, note, automatic refresh, an address open to the network.
    Item {
        objectName: "slot4"
        anchors.fill: parent
        visible: popupLayer.slot4 !== HomePopup.None
        Backdrop {
            objectName: "slot4Backdrop"
            card: popupLayer.slot4
            onTappedBeside: card => popupLayer.m.tapBesidePopup(card)
        }

        PopupShareCodeView {
            objectName: "shareCodePopup"
            readonly property int card: HomePopup.ShareCode
            visible: popupLayer.slot4 === HomePopup.ShareCode
            anchors.centerIn: parent
            title: "Use Share Code"
            placeHolder: "Please enter your Share Code"
            shareCodeTxt: popupLayer.m ? popupLayer.m.shareCodeTxt : ""
            onShareCodeTxtChanged: if (popupLayer.m) popupLayer.m.shareCodeTxt = shareCodeTxt
            onConfirm: popupLayer.m.confirmPopup(HomePopup.ShareCode)
            onCancel: popupLayer.m.closePopup(HomePopup.ShareCode)
        }

        PopupShareCodeView {
            objectName: "notePopup"
            readonly property int card: HomePopup.Note
            visible: popupLayer.slot4 === HomePopup.Note
            anchors.centerIn: parent
            title: "Note"
            placeHolder: "Please enter your note"
            shareCodeTxt: popupLayer.m ? popupLayer.m.textNote : ""
            onShareCodeTxtChanged: if (popupLayer.m) popupLayer.m.textNote = shareCodeTxt
            onConfirm: popupLayer.m.confirmPopup(HomePopup.Note)
            onCancel: popupLayer.m.closePopup(HomePopup.Note)
        }

        PopupConfirmView {
            objectName: "autoRefreshPopup"
            // Turned on, it spends the IP balance.
            cautious: true
            readonly property int card: HomePopup.AutoRefresh
            visible: popupLayer.slot4 === HomePopup.AutoRefresh
            anchors.centerIn: parent
            title: "Enable Auto Refresh Proxy"
            desc: HomeStrings.tr("warningAutoRefresh")
            titleButton: "Turn on"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmPopup(HomePopup.AutoRefresh)
            onCancel: popupLayer.m.closePopup(HomePopup.AutoRefresh)
        }

        // An address other machines can reach: every listener moves there,
        // and the local API, which asks no password, answers them too.
        // Nothing changes before "Open".
        PopupConfirmView {
            objectName: "lanFormatPopup"
            cautious: true
            readonly property int card: HomePopup.LanFormat
            visible: popupLayer.slot4 === HomePopup.LanFormat
            anchors.centerIn: parent
            title: "Open to your network?"
            desc: popupLayer.m ? popupLayer.m.lanWarning : ""
            titleButton: "Open"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmPopup(HomePopup.LanFormat)
            onCancel: popupLayer.m.closePopup(HomePopup.LanFormat)
        }
    }

    // (5) The busy port: who holds it, and ending that program, waiting for
    // the port, or replacing the saved forward that waits for it.
    Item {
        objectName: "slot5"
        anchors.fill: parent
        visible: popupLayer.slot5
        Backdrop {
            objectName: "slot5Backdrop"
            card: HomePopup.BusyPort
            onTappedBeside: card => popupLayer.m.tapBesidePopup(card)
        }
        PopupConfirmView {
            objectName: "busyPortPopup"
            cautious: true
            readonly property int card: HomePopup.BusyPort
            readonly property var busy: popupLayer.m ? popupLayer.m.busyPort : null
            anchors.centerIn: parent
            title: "The port is not available"
            desc: (busy ? busy.question : "Do you want to disable the program currently using this port?")
                  + (busy && busy.holderText !== "" ? "\n" + busy.holderText : "")
            titleButton: busy ? busy.confirmTitle : "Yes"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmPopup(HomePopup.BusyPort)
            onCancel: popupLayer.m.closePopup(HomePopup.BusyPort)
        }
    }

    // (6) The refund message, at the bottom right, on no backdrop.
    PopupLoadingRefundView {
        objectName: "refundMessage"
        visible: !!popupLayer.m && popupLayer.m.isShowLoadingRefund
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        refundState: GlobalAppStates.refundState
        message: popupLayer.m ? popupLayer.m.messageRefund : ""
    }

    // (7) The update road: new version, download, downloaded, failed.
    Item {
        objectName: "slot7"
        anchors.fill: parent
        visible: popupLayer.slot7 !== HomePopup.None && popupLayer.drawsUpdatePopups
        Backdrop {
            objectName: "slot7Backdrop"
            color: popupLayer.slot7 === HomePopup.UpdateProgress ? Qt.rgba(0, 0, 0, 0.5) : ColorAsset.bgBlurColor
            card: popupLayer.slot7
            onTappedBeside: card => popupLayer.m.tapBesidePopup(card)
        }
        PopupPlaceholder {
            readonly property int card: popupLayer.slot7
            objectName: popupLayer.m ? "popup_" + popupLayer.m.cardName(card) : ""
            anchors.centerIn: parent
            title: popupLayer.updateTitles[card] || ""
            onClose: popupLayer.m.closePopup(popupLayer.slot7)
        }
    }
}
