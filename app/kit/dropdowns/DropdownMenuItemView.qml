// One row of a dropdown list: its title at the left, 30 high, the chosen
// row in the button colour with white text, the row the keyboard's
// highlight stands on tinted and outlined. The whole row takes the click.
import QtQuick
import Zantaro.Kit

Rectangle {
    id: row

    property string title
    property bool selected: false
    property bool highlighted: false
    readonly property color accent: ColorAsset.bgButtonColor

    signal picked

    implicitHeight: 30
    color: selected ? accent : highlighted ? Qt.tint("white", Qt.rgba(accent.r, accent.g, accent.b, 0.12)) : "white"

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

    Rectangle {
        objectName: "rowHighlight"
        visible: row.highlighted
        anchors.fill: parent
        anchors.margins: 1
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: row.selected ? "white" : ColorAsset.bgButtonColor
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.picked()
    }
}
