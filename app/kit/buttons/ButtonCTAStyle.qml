// A button padded around its label (9 above and below, 12 at the sides) with
// an optional outline. The outline is centred on the edge and stays at full
// strength while the button is pressed.
import QtQuick
import Zantaro.Kit

CTAButton {
    id: control

    property real borderWidth: 0
    property color borderColor: "white"

    Rectangle {
        objectName: "ctaOutline"
        z: 1
        visible: control.borderWidth > 0
        anchors.fill: parent
        anchors.margins: -control.borderWidth / 2
        radius: control.radius + control.borderWidth / 2
        color: "transparent"
        border.width: control.borderWidth
        border.color: control.borderColor
    }
}
