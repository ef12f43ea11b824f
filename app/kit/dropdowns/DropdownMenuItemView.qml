// One row of a dropdown list: its title at the left, 30 high, the chosen
// row in the button colour with white text. The whole row takes the click.
import QtQuick
import Zantaro.Kit

Rectangle {
    id: row

    property string title
    property bool selected: false

    signal picked

    implicitHeight: 30
    color: selected ? ColorAsset.bgButtonColor : "white"

    Text {
        objectName: "rowTitle"
        textFormat: Text.PlainText
        text: row.title
        font: MyFont.font(MyFont.Regular, 14)
        color: row.selected ? "white" : ColorAsset.primaryColor
        elide: Text.ElideRight
        leftPadding: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.picked()
    }
}
