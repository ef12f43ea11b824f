// The More pane: its title, the Settings and Help tabs over a thin line with
// a sliding indicator under the selected one, and the selected screen. It
// opens on Settings; every switch to Help builds a new Help tab (a new FAQ
// load).
import QtQuick
import Zantaro.Kit
import Zantaro.Account

Item {
    id: pane
    objectName: "MoreView"

    enum MoreItem { Setting, Help }

    property int selectedItem: MoreView.Setting
    readonly property Item selectedTab: selectedItem === MoreView.Setting ? settingsTab : helpTab
    readonly property alias content: content

    function select(item) {
        indicatorMotion.enabled = true
        selectedItem = item
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
    }

    Text {
        id: title
        textFormat: Text.PlainText
        x: 20
        y: 20
        text: AccountStrings.tr("more")
        font: MyFont.font(MyFont.Medium, 25)
        color: ColorAsset.primaryColor
    }

    Column {
        id: body
        anchors.top: title.bottom
        anchors.topMargin: 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12

        Row {
            id: tabs
            MoreItemView {
                id: settingsTab
                objectName: "settingsTab"
                title: AccountStrings.tr("settings")
                icon: "ic_setting_black"
                isSelected: pane.selectedItem === MoreView.Setting
                onSelectItem: pane.select(MoreView.Setting)
            }
            MoreItemView {
                id: helpTab
                objectName: "helpTab"
                title: AccountStrings.tr("titleHelp")
                icon: "ic_question"
                isSelected: pane.selectedItem === MoreView.Help
                onSelectItem: pane.select(MoreView.Help)
            }
        }

        Rectangle {
            objectName: "underline"
            width: body.width
            height: 1
            color: Qt.rgba(0, 0, 0, 0.1)

            Rectangle {
                id: indicator
                objectName: "indicator"
                height: 1
                x: pane.selectedTab.x
                width: pane.selectedTab.width
                color: ColorAsset.bgButtonColor
                Behavior on x {
                    id: indicatorMotion
                    enabled: false
                    NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                }
                Behavior on width {
                    enabled: indicatorMotion.enabled
                    NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                }
            }
        }

        Loader {
            id: content
            objectName: "moreContent"
            width: body.width
            height: body.height - tabs.height - 1 - 2 * body.spacing
            sourceComponent: pane.selectedItem === MoreView.Setting ? settingsScreen : helpScreen
        }
    }

    Component {
        id: settingsScreen
        SettingsView {}
    }
    Component {
        id: helpScreen
        HelpView {}
    }
}
