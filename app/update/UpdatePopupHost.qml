// Shows the update popups over whatever fills the window: put one at the
// window's root, above the content, with `anchors.fill: parent`. The
// new-version dialog's backdrop closes it on a tap unless the update is
// forced; the progress popup's backdrop dims the whole window. Escape does
// what the shown card's close does (once the browser notice, which hears it
// first, has gone); a download under way holds.
import QtQuick
import Zantaro.Shell
import Zantaro.Update

Item {
    id: host

    readonly property alias popupState: popups
    readonly property bool active: popups.isShowUpdate || popups.isShowUpdateProcess
                                   || popups.isShowUpdateDone || popups.showDownloadFail

    visible: active

    UpdatePopupState {
        id: popups
    }

    readonly property bool showsResult: popups.isShowUpdateDone || popups.showDownloadFail

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: !popups.isShowUpdateProcess && (popups.isShowUpdate || host.showsResult) && !WebPages.noticeShown
        onActivated: host.showsResult ? popups.closeResult() : popups.closeUpdate()
    }

    Rectangle {
        objectName: "updateBackdrop"
        anchors.fill: parent
        color: "black"
        opacity: 0.5

        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (popups.isShowUpdate)
                    popups.closeUpdate()
            }
        }
    }

    Loader {
        objectName: "forceUpdateLoader"
        anchors.centerIn: parent
        active: popups.isShowUpdate
        sourceComponent: ForceUpdateView {
            isForce: popups.isShowForceUpdate
            onTapClose: popups.closeUpdate()
            onTapDownload: popups.updateNow()
        }
    }

    // Shown anew (with a new model) for each attempt, Retry included.
    Loader {
        objectName: "downloadProcessLoader"
        anchors.centerIn: parent
        active: popups.isShowUpdateProcess
        sourceComponent: processComponent
    }

    Component {
        id: processComponent
        DownloadProcessView {
            onDownloadDone: popups.downloadDone()
            onDownloadFail: reason => popups.downloadFailed(reason)
            onCancelled: popups.cancelDownload()
        }
    }

    Loader {
        objectName: "downloadDoneLoader"
        anchors.centerIn: parent
        active: host.showsResult
        sourceComponent: DownloadDoneView {
            isSuccess: !popups.showDownloadFail
            reason: popups.failReason
            onTapClose: popups.closeResult()
            onRetry: popups.updateNow()
        }
    }
}
