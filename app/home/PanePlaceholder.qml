// A screen of the right-hand pane whose own view comes later: its title on
// the pane's white ground, so the frame around it is complete.
import QtQuick
import Zantaro.Kit

Rectangle {
    property string title

    color: "white"

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: parent.title
        color: ColorAsset.colorA3A5A9
        font: MyFont.font(MyFont.Medium, 16)
    }
}
