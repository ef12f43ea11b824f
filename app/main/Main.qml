// The application's one window: at least 1300 by 750, with the application-
// wide state and the dropdown overlay at its root and the main window's root
// view inside it.
import QtQuick
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Home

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
    }

    Rectangle {
        anchors.fill: parent
        color: ColorAsset.backgroundColor

        DropdownMenuProvider {
            objectName: "dropdownProvider"
            anchors.fill: parent
            // The browser notice, in front of everything, hears it first.
            escapeTakenInFront: WebPages.noticeShown

            HomeView {
                id: home
                anchors.fill: parent
                drawsUpdatePopups: false
            }
        }
    }

    // The update popups (new version, download, result) over the content.
    // Loaded by address, so a window without the update module still opens.
    Loader {
        id: updatePopups
        objectName: "updatePopups"
        z: 5
        anchors.fill: parent
        source: "qrc:/Zantaro/Update/UpdatePopupHost.qml"
    }

    // The main window's model holds the update popups' flags: it decides
    // when an offer shows (once a run, or on the header's update entry) and
    // keeps the content locked while a popup is up; the update host draws
    // the popups and runs the road on those same flags.
    Binding {
        target: updatePopups.item ? updatePopups.item.popupState : null
        property: "owner"
        value: home.viewModel
        when: updatePopups.item !== null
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
