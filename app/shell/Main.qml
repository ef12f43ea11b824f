// The application's one window: at least 1300 by 750, with the application-
// wide state and the dropdown overlay at its root, the home screen inside it
// and the toast banner over it.
import QtQuick
import Zantaro.Kit
import Zantaro.App

Window {
    id: window
    objectName: "mainWindow"

    // Every screen under the root reads and writes the same state.
    readonly property var globalState: GlobalAppStates

    width: 1300
    height: 750
    minimumWidth: 1300
    minimumHeight: 750
    visible: true
    title: "Zantaro"

    MainWindowModel {
        id: windowModel
        onToast: (message, type) => {
            toast.type = type
            toast.message = message
            toast.shown = true
            toastTimer.restart()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: ColorAsset.backgroundColor

        DropdownMenuProvider {
            objectName: "dropdownProvider"
            anchors.fill: parent

            HomePlaceholder {
                anchors.fill: parent
            }
        }
    }

    // The update popups (new version, download, result) over the content.
    // Loaded by address, so a window without the update module still opens.
    Loader {
        objectName: "updatePopups"
        z: 5
        anchors.fill: parent
        source: "qrc:/Zantaro/Update/UpdatePopupHost.qml"
    }

    // The toast: at the bottom of the window, gone 5 seconds after it came;
    // a newer toast takes its place.
    AppAlertView {
        id: toast
        objectName: "toast"

        property bool shown: false

        z: 10
        width: Math.min(implicitWidth, window.width - 80)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        opacity: shown ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
    }

    Timer {
        id: toastTimer
        interval: 5000
        onTriggered: toast.shown = false
    }

    Shortcut {
        sequence: "Ctrl+Shift+K"
        onActivated: windowModel.setQuicMode(true)
    }

    Shortcut {
        sequence: "Ctrl+Shift+L"
        onActivated: windowModel.setQuicMode(false)
    }
}
