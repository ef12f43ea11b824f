// The application's one window: at least 1300 by 750, with the application-
// wide state and the dropdown overlay at its root and the main window's root
// view inside it.
import QtQuick
import Zantaro.Kit
import Zantaro.App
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

            HomeView {
                anchors.fill: parent
            }
        }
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
