// The application's on/off switch: a rounded track with a 12-point knob that
// slides right by half the track's width (less the leading padding) when on.
// A click flips `isOn` and then emits tapToggle. A caller's binding on `isOn`
// survives the click (the flip goes through the button's own checked state),
// so `isOn: setting` with `onIsOnChanged: setting = isOn` keeps both in step.
// Only changes made by a click (or `flip()`, a click on the switch's label)
// are animated. The screens use it at 30 x 16 with padding 2.
import QtQuick
import QtQuick.Templates as T
import Zantaro.Kit

T.AbstractButton {
    id: toggle

    property alias isOn: toggle.checked
    property color selectedColor: ColorAsset.bgButtonColor
    property color disableColor: ColorAsset.toggleDisableColor
    property color tintSelected: "white"
    property color tintDisable: "white"

    signal tapToggle

    property bool _animating: false

    checkable: true
    implicitWidth: 30
    implicitHeight: 16
    padding: 2

    // Set on press: the flip happens on release, after `pressed` has cleared.
    onPressed: _animating = true
    onCanceled: _animating = false
    onToggled: {
        animationEnd.restart()
        tapToggle()
    }

    // What a click on it does, for a click on its label: flips it, slides
    // the knob and emits tapToggle. (toggle() only flips.)
    function flip() {
        if (!enabled) return
        _animating = true
        toggle.toggle()
        animationEnd.restart()
        tapToggle()
    }

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        radius: 8
        color: toggle.isOn ? toggle.selectedColor : toggle.disableColor
        Behavior on color {
            enabled: toggle._animating
            ColorAnimation { duration: 200 }
        }

        Rectangle {
            objectName: "knob"
            width: 12
            height: 12
            radius: 6
            color: toggle.isOn ? toggle.tintSelected : toggle.tintDisable
            y: toggle.topPadding
            // Only the leading and top insets place the knob.
            x: toggle.leftPadding + (toggle.isOn ? (toggle.width - toggle.leftPadding) * 0.5 : 0)
            Behavior on x {
                enabled: toggle._animating
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
        }
    }

    Timer {
        id: animationEnd
        interval: 250
        onTriggered: toggle._animating = false
    }
}
