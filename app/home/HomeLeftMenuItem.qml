// One row of the left menu: its icon over its title, 70 high under 12 of
// padding; the whole rectangle takes the tap. With the keyboard on a row, the
// arrow keys go to the row above or below and pick its screen.
import QtQuick
import Zantaro.Kit

Item {
    id: row

    property string iconItem
    property string title
    property color textColor: "white"

    // The menu's rows, which the arrow keys go through.
    property Item keyGroup: null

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

    // Its ring inside the row: the menu is as wide as its rows and clips.
    Pressable {
        objectName: "menuRowKeys"
        anchors.margins: 4
        arrowGroup: row.keyGroup
        pressOnArrow: true
        onPressed: row.tapItem()
    }
}
