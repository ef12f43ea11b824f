// The popups of the main window, chosen from the model's flags and drawn in
// seven slots back to front; a later slot lies in front. Every popup but the
// sign-in card and the refund message lies on a dimmed backdrop. Closing a
// popup resets its flag.
import QtQuick
import Zantaro.Kit
import Zantaro.App
import Zantaro.Home

Item {
    id: layer

    property HomeViewModel model

    readonly property var m: model

    // Slot 1: sign-in, forwarded ports, sign-out, sign-in required, API history.
    readonly property string slot1: !m ? "" : m.isShowLogin ? "isShowLogin"
                                    : m.isShowForward ? "isShowForward"
                                    : m.isShowPopupLogout ? "isShowPopupLogout"
                                    : m.isShowRequireLogin ? "isShowRequireLogin"
                                    : m.isShowHistoryApi ? "isShowHistoryApi" : ""
    // Slot 4: share code, note, busy port.
    readonly property string slot4: !m ? "" : m.showPopupShareCode ? "showPopupShareCode"
                                    : m.showEditNote ? "showEditNote"
                                    : m.showConfirmKillPort ? "showConfirmKillPort" : ""
    // Slot 7: the update popups.
    readonly property string slot7: !m ? "" : m.isShowUpdateProcess ? "isShowUpdateProcess"
                                    : m.isShowUpdateDone ? "isShowUpdateDone"
                                    : m.showDownloadFail ? "showDownloadFail"
                                    : m.isShowUpdate ? "isShowUpdate" : ""

    readonly property var titles: ({
        "isShowLogin": "Sign In",
        "isShowForward": HomeStrings.tr("titleForwardList"),
        "isShowPopupLogout": HomeStrings.tr("confirmSignOut"),
        "isShowRequireLogin": "Sign in required",
        "isShowHistoryApi": HomeStrings.tr("titleApiHistory"),
        "showConfirmKillPort": "Port in use",
        "isShowUpdate": "New Update",
        "isShowUpdateProcess": "Updating",
        "isShowUpdateDone": "Update downloaded",
        "showDownloadFail": "Update failed",
        "checkAppAvailable": "Environment check",
        "appError": "Settings error",
        "showConfirmAutoRefresh": "Automatic refresh"
    })

    function close(flag) {
        if (flag === "checkAppAvailable") m.checkAppAvailable = AppAvailableState.None
        else if (flag === "appError") GlobalAppStates.onOpenAppError = false
        else if (flag === "isShowUpdate") { m.isShowUpdate = false; m.isShowForceUpdate = false }
        else m[flag] = false
    }

    // The dimmed ground under a popup; it takes every click meant for the
    // content behind it.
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

    // (1)
    Item {
        objectName: "slot1"
        anchors.fill: parent
        visible: layer.slot1 !== ""
        Backdrop {
            visible: layer.slot1 !== "isShowLogin"
            // Only the history closes by a tap beside it.
            onTapped: if (layer.slot1 === "isShowHistoryApi") layer.close(layer.slot1)
        }
        PopupPlaceholder {
            objectName: "popup_" + layer.slot1
            visible: layer.slot1 !== "isShowForward"
            anchors.centerIn: parent
            title: layer.titles[layer.slot1] || ""
            onClose: layer.close(layer.slot1)
        }
        // Made anew, with a new model, each time it opens.
        Loader {
            objectName: "forwardListLoader"
            active: layer.slot1 === "isShowForward"
            anchors.centerIn: parent
            sourceComponent: ProxyForwardListView {
                onTapClose: layer.close("isShowForward")
            }
        }
    }

    // (2) The environment check: nothing runs one yet, so this stays shut.
    Item {
        anchors.fill: parent
        visible: !!layer.m && layer.m.checkAppAvailable !== AppAvailableState.None
        Backdrop {}
        PopupPlaceholder {
            anchors.centerIn: parent
            title: layer.titles["checkAppAvailable"]
            onClose: layer.close("checkAppAvailable")
        }
    }

    // (3)
    Item {
        anchors.fill: parent
        visible: GlobalAppStates.onOpenAppError && !GlobalAppStates.onAppReady
        Backdrop {}
        PopupPlaceholder {
            anchors.centerIn: parent
            title: layer.titles["appError"]
            onClose: layer.close("appError")
        }
    }

    // (4)
    Item {
        objectName: "slot4"
        anchors.fill: parent
        visible: layer.slot4 !== ""
        Backdrop {}

        PopupShareCodeView {
            objectName: "shareCodePopup"
            visible: layer.slot4 === "showPopupShareCode"
            anchors.centerIn: parent
            title: "Share Code"
            placeHolder: "Enter your share code"
            shareCodeTxt: layer.m ? layer.m.shareCodeTxt : ""
            onShareCodeTxtChanged: if (layer.m) layer.m.shareCodeTxt = shareCodeTxt
            onConfirm: layer.m.applyShareCode()
            onCancel: layer.close("showPopupShareCode")
        }

        PopupShareCodeView {
            objectName: "notePopup"
            visible: layer.slot4 === "showEditNote"
            anchors.centerIn: parent
            title: "Note"
            placeHolder: "Enter a note"
            shareCodeTxt: layer.m ? layer.m.textNote : ""
            onShareCodeTxtChanged: if (layer.m) layer.m.textNote = shareCodeTxt
            onConfirm: layer.m.updateNote()
            onCancel: layer.close("showEditNote")
        }

        PopupPlaceholder {
            objectName: "popup_showConfirmKillPort"
            visible: layer.slot4 === "showConfirmKillPort"
            anchors.centerIn: parent
            title: "Port " + (layer.m ? layer.m.portKillSelect : "") + " is in use"
            onClose: layer.close("showConfirmKillPort")
        }
    }

    // (5)
    Item {
        anchors.fill: parent
        visible: !!layer.m && layer.m.showConfirmAutoRefresh
        Backdrop {}
        PopupConfirmView {
            objectName: "autoRefreshPopup"
            anchors.centerIn: parent
            title: layer.titles["showConfirmAutoRefresh"]
            titleButton: "Enable"
            titleCancel: "Cancel"
            onConfirm: layer.m.enableAutoRefresh()
            onCancel: layer.close("showConfirmAutoRefresh")
        }
    }

    // (6) The refund message, at the bottom right, on no backdrop.
    Rectangle {
        objectName: "refundMessage"
        visible: !!layer.m && layer.m.isShowLoadingRefund
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: Math.min(refundText.implicitWidth + 32, 360)
        height: refundText.implicitHeight + 24
        radius: 8
        color: "white"
        border.color: ColorAsset.colorE2E5EA

        Text {
            id: refundText
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.Wrap
            text: layer.m ? layer.m.messageRefund : ""
            color: ColorAsset.primaryColor
            font: MyFont.font(MyFont.Regular, 14)
        }
    }

    // (7) The update popups are drawn by the window's update host, above
    // this layer; the flags here only keep the content locked under them.
}
