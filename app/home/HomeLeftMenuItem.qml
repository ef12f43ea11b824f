// One row of the left menu: its icon over its title, 70 high under 12 of
// padding; the whole rectangle takes the tap.
import QtQuick
import Zantaro.Kit

Item {
    id: row

    property string iconItem
    property string title
    property color textColor: "white"

    signal tapItem

    width: 90
    height: 82

    Column {
        y: 12
        width: parent.width
        height: 70
        spacing: 5
        topPadding: 10

        TemplateIcon {
            objectName: "menuIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: row.iconItem
            color: row.textColor
        }

        Text {
            objectName: "menuTitle"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: row.title
            color: row.textColor
            font: MyFont.font(MyFont.Medium, 12)
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapItem()
    }
}
