// The popups of the main window, chosen from the model's flags and drawn in
// seven slots back to front; a later slot lies in front, and a slot shows the
// first card of its chain whose flag is set. Every popup but the sign-in card
// and the refund message lies on a dimmed backdrop; a tap on the backdrop
// closes the popup where that is allowed (not the forwarded ports). Closing a
// popup resets its flag.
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
    readonly property string slot1: m ? m.accountSlot : ""
    readonly property bool slot2: !!m && m.checkAppAvailable !== AppAvailableState.None
    readonly property bool slot3: GlobalAppStates.onOpenAppError && !GlobalAppStates.onAppReady
    readonly property string slot4: m ? m.inputSlot : ""
    readonly property bool slot5: !!m && m.showConfirmKillPort
    readonly property string slot7: m ? m.updateSlot : ""
    readonly property bool mandatoryUpdate: !!m && m.isShowForceUpdate

    readonly property var titles: ({
        "isShowLogin": "Sign In",
        "isShowForward": HomeStrings.tr("titleForwardList"),
        "isShowHistoryApi": HomeStrings.tr("titleApiHistory"),
        "isShowUpdate": "New Update",
        "isShowUpdateProcess": "Updating",
        "isShowUpdateDone": "Update downloaded",
        "showDownloadFail": "Update failed"
    })

    function close(flag) { m[flag] = false }

    // The dimmed ground under a popup; it takes every click meant for the
    // content behind it, and a tap runs `onTapped` when one is given.
    component Backdrop: Rectangle {
        id: backdrop
        signal tapped
        anchors.fill: parent
        color: ColorAsset.bgBlurColor
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: backdrop.tapped()
        }
    }

    // (1) Sign-in, forwarded ports, sign-out, sign-in required, API history.
    Item {
        objectName: "slot1"
        anchors.fill: parent
        visible: popupLayer.slot1 !== ""
        Backdrop {
            objectName: "slot1Backdrop"
            visible: popupLayer.slot1 !== "isShowLogin"
            // The forwarded ports close only by their icon: a stray tap
            // beside the card must not end a test under way.
            onTapped: if (popupLayer.slot1 !== "isShowForward") popupLayer.close(popupLayer.slot1)
        }
        // The account module's card, made anew (with a new model) each time.
        Loader {
            id: loginLoader
            objectName: "loginLoader"
            anchors.fill: parent
            active: popupLayer.slot1 === "isShowLogin"
            source: "qrc:/Zantaro/Account/LoginView.qml"
        }
        Connections {
            target: loginLoader.item
            ignoreUnknownSignals: true
            function onTapClose() { popupLayer.close("isShowLogin") }
        }
        // A new history, read afresh, each time it is shown.
        Loader {
            objectName: "apiHistoryLoader"
            active: popupLayer.slot1 === "isShowHistoryApi"
            anchors.centerIn: parent
            sourceComponent: ApiHistoryView {
                onTapClose: popupLayer.close("isShowHistoryApi")
            }
        }
        PopupConfirmView {
            objectName: "signOutPopup"
            visible: popupLayer.slot1 === "isShowPopupLogout"
            anchors.centerIn: parent
            title: HomeStrings.tr("confirmSignOut")
            desc: HomeStrings.tr("logOutAlert")
            titleButton: HomeStrings.tr("titleLogout")
            titleCancel: "Cancel"
            onConfirm: { popupLayer.m.logout(); popupLayer.close("isShowPopupLogout") }
            onCancel: popupLayer.close("isShowPopupLogout")
        }
        PopupConfirmView {
            objectName: "requireSignInPopup"
            visible: popupLayer.slot1 === "isShowRequireLogin"
            anchors.centerIn: parent
            title: "Require sign-in"
            desc: "You must Sign in to use the proxy"
            titleButton: "Sign in"
            titleCancel: "Cancel"
            onConfirm: { popupLayer.m.isShowRequireLogin = false; popupLayer.m.isShowLogin = true }
            onCancel: popupLayer.close("isShowRequireLogin")
        }
        // Made anew, with a new model, each time it opens.
        Loader {
            objectName: "forwardListLoader"
            active: popupLayer.slot1 === "isShowForward"
            anchors.centerIn: parent
            sourceComponent: ProxyForwardListView {
                onTapClose: popupLayer.close("isShowForward")
            }
        }
    }

    // (2) The environment check, opened only when it failed.
    Item {
        objectName: "slot2"
        anchors.fill: parent
        visible: popupLayer.slot2
        Backdrop { onTapped: popupLayer.m.checkAppAvailable = AppAvailableState.None }
        Loader {
            anchors.centerIn: parent
            active: popupLayer.slot2
            sourceComponent: CheckAppAvaiableView {
                objectName: "environmentPopup"
                isSuccess: popupLayer.m.checkAppAvailable === AppAvailableState.Success
                onTapClose: popupLayer.m.checkAppAvailable = AppAvailableState.None
            }
        }
    }

    // (3) The start-up settings could not be read: only its buttons leave it.
    Item {
        objectName: "slot3"
        anchors.fill: parent
        visible: popupLayer.slot3
        Backdrop { objectName: "slot3Backdrop" }
        PopupConfirmView {
            objectName: "settingsFailurePopup"
            anchors.centerIn: parent
            title: "Failed to update application settings"
            desc: "An error occurred, please try again"
            titleButton: "Try again"
            titleCancel: "Exit"
            onConfirm: {
                GlobalAppStates.onOpenAppError = false
                GlobalAppStates.onAppReady = false
                GlobalAppStates.isShowLoading = true
                AppEvents.post("onRefreshPlanError", {})
            }
            onCancel: popupLayer.m.exitAfterSettingsFailure()
        }
    }

    // (4) Share code, note, automatic refresh, an address open to the network.
    Item {
        objectName: "slot4"
        anchors.fill: parent
        visible: popupLayer.slot4 !== ""
        Backdrop {
            objectName: "slot4Backdrop"
            onTapped: popupLayer.slot4 === "showConfirmLanFormat" ? popupLayer.m.cancelLanFormat()
                                                                  : popupLayer.close(popupLayer.slot4)
        }

        PopupShareCodeView {
            objectName: "shareCodePopup"
            visible: popupLayer.slot4 === "showPopupShareCode"
            anchors.centerIn: parent
            title: "Use Share Code"
            placeHolder: "Please enter your Share Code"
            shareCodeTxt: popupLayer.m ? popupLayer.m.shareCodeTxt : ""
            onShareCodeTxtChanged: if (popupLayer.m) popupLayer.m.shareCodeTxt = shareCodeTxt
            onConfirm: popupLayer.m.applyShareCode()
            onCancel: popupLayer.close("showPopupShareCode")
        }

        PopupShareCodeView {
            objectName: "notePopup"
            visible: popupLayer.slot4 === "showEditNote"
            anchors.centerIn: parent
            title: "Note"
            placeHolder: "Please enter your note"
            shareCodeTxt: popupLayer.m ? popupLayer.m.textNote : ""
            onShareCodeTxtChanged: if (popupLayer.m) popupLayer.m.textNote = shareCodeTxt
            onConfirm: popupLayer.m.updateNote()
            onCancel: popupLayer.close("showEditNote")
        }

        PopupConfirmView {
            objectName: "autoRefreshPopup"
            visible: popupLayer.slot4 === "showConfirmAutoRefresh"
            anchors.centerIn: parent
            title: "Enable Auto Refresh Proxy"
            desc: HomeStrings.tr("warningAutoRefresh")
            titleButton: "Turn on"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.enableAutoRefresh()
            onCancel: popupLayer.close("showConfirmAutoRefresh")
        }

        // An address other machines can reach: the local API, which asks no
        // password, would answer them too. Nothing changes before "Open".
        PopupConfirmView {
            objectName: "lanFormatPopup"
            visible: popupLayer.slot4 === "showConfirmLanFormat"
            anchors.centerIn: parent
            title: "Open to your network?"
            desc: popupLayer.m
                  ? "With " + popupLayer.m.lanAddress + ", the local API and every forwarded port listen on your "
                    + "network, not only on this computer. The local API asks for no password: any device that "
                    + "can reach " + popupLayer.m.lanAddress + " can use it and your account's proxies."
                  : ""
            titleButton: "Open"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmLanFormat()
            onCancel: popupLayer.m.cancelLanFormat()
        }
    }

    // (5) The busy port: who holds it, and ending that program.
    Item {
        objectName: "slot5"
        anchors.fill: parent
        visible: popupLayer.slot5
        Backdrop {
            objectName: "slot5Backdrop"
            onTapped: popupLayer.close("showConfirmKillPort")
        }
        PopupConfirmView {
            objectName: "busyPortPopup"
            readonly property var busy: popupLayer.m ? popupLayer.m.busyPort : null
            anchors.centerIn: parent
            title: "The port is not available"
            desc: "Do you want to disable the program currently using this port?"
                  + (busy && busy.holderText !== "" ? "\n" + busy.holderText : "")
            titleButton: "Yes"
            titleCancel: "Cancel"
            onConfirm: popupLayer.m.confirmKillPort()
            onCancel: popupLayer.close("showConfirmKillPort")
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
        visible: popupLayer.slot7 !== "" && popupLayer.drawsUpdatePopups
        Backdrop {
            objectName: "slot7Backdrop"
            color: popupLayer.slot7 === "isShowUpdateProcess" ? Qt.rgba(0, 0, 0, 0.5) : ColorAsset.bgBlurColor
            onTapped: {
                const flag = popupLayer.slot7
                if (flag === "isShowUpdateProcess") return
                if (popupLayer.mandatoryUpdate && (flag === "isShowUpdate" || flag === "showDownloadFail")) return
                popupLayer.close(flag)
            }
        }
        PopupPlaceholder {
            objectName: "popup_" + popupLayer.slot7
            anchors.centerIn: parent
            title: popupLayer.titles[popupLayer.slot7] || ""
            onClose: {
                const flag = popupLayer.slot7
                if (popupLayer.mandatoryUpdate && flag === "showDownloadFail") return
                if (flag === "isShowUpdateProcess") { popupLayer.m.isShowUpdateProcess = false; popupLayer.m.showDownloadFail = true; return }
                popupLayer.close(flag)
            }
        }
    }
}
