// The ring around a control the keyboard reached (Tab, Shift+Tab), so a user
// who does not use the pointer sees which control Return or Space presses.
// Put it inside the control: it draws just outside the control's edges, in
// front of it, and takes no input. A pointer press hides it until the next
// key: it is there for whoever uses the keys.
import QtQuick
import Zantaro.Kit

Rectangle {
    id: ring
    objectName: "focusRing"

    // Whether the ring shows: by default while the control has the focus.
    property bool shown: parent ? parent.activeFocus : false
    // The control's own corner radius; the ring follows it 3 outside.
    property real controlRadius: 8

    anchors.fill: parent
    anchors.margins: -3
    z: 10
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: ColorAsset.bgButtonColor
    visible: shown && KeyboardFocus.keyboardInUse
}
