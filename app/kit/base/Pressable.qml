// The keyboard side of a control, with its ring: put it inside the control
// (it fills it) and say what a press does.
//     Rectangle { MouseArea { onClicked: model.go() }  Pressable { onPressed: model.go() } }
// Tab reaches the control in reading order; Return, Enter or Space presses
// it; the ring shows while the keyboard (not a click) holds it. See
// KeyPressArea for the arrow keys inside a group.
import QtQuick
import Zantaro.Kit

KeyPressArea {
    id: area

    // The control's own corner radius, for the ring.
    property alias controlRadius: ring.controlRadius

    anchors.fill: parent

    FocusRing {
        id: ring
        shown: area.visualFocus
    }
}
