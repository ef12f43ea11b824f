// The card's two tabs, "Sign in" and "Sign up", over a white thumb that
// slides to the selected one. A click on the other tab runs `changeTab`, then
// selects it; a click on the selected tab does nothing.
import QtQuick
import Zantaro.Kit

Rectangle {
    id: tabbar

    // 0: sign in, 1: sign up.
    property real index: 0

    signal changeTab

    function select(position) {
        if (position === index) return
        changeTab()
        index = position
    }

    // The tab at `position` (0 or 1), for the card's keyboard order.
    function tabAt(position) {
        return tabs.itemAt(position)
    }

    implicitWidth: 200
    implicitHeight: 42
    radius: 30
    color: ColorAsset.tabbarColor
    clip: true

    Rectangle {
        objectName: "thumb"
        x: 4 + (tabbar.width - 8) * tabbar.index / 2
        y: 4
        width: (tabbar.width - 8) / 2
        height: tabbar.height - 8
        radius: 15
        color: "white"
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Row {
        x: 4
        y: 4
        Repeater {
            id: tabs
            model: [KitStrings.text("Global", "signIn", "Sign in"), KitStrings.text("Global", "signUp", "Sign up")]
            delegate: Item {
                required property int index
                required property string modelData
                objectName: "tab" + index
                width: (tabbar.width - 8) / 2
                height: tabbar.height - 8

                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: parent.modelData
                    color: tabbar.index === parent.index ? ColorAsset.primaryColor : ColorAsset.titleTableColor
                    font: MyFont.font(MyFont.Medium, 14)
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tabbar.select(parent.index)
                }
                FocusRing { controlRadius: 15 }
            }
        }
    }
}
