// The application's on/off switch: a rounded track with a 12-point knob that
// slides right by half the track's width (less the leading padding) when on.
// A click flips `isOn` and then emits tapToggle; only changes made by a click
// are animated. The screens use it at 30 x 16 with padding 2.
import QtQuick
import Zantaro.Kit

Item {
    id: toggle

    property bool isOn: false
    property color selectedColor: ColorAsset.bgButtonColor
    property color disableColor: ColorAsset.toggleDisableColor
    property color tintSelected: "white"
    property color tintDisable: "white"
    property real padding: 2
    property real topPadding: padding
    property real leadingPadding: padding
    property real bottomPadding: padding
    property real trailingPadding: padding

    signal tapToggle

    property bool _animating: false

    implicitWidth: 30
    implicitHeight: 16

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
            x: toggle.leadingPadding + (toggle.isOn ? (toggle.width - toggle.leadingPadding) * 0.5 : 0)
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

    MouseArea {
        anchors.fill: parent
        onClicked: {
            toggle._animating = true
            animationEnd.restart()
            toggle.isOn = !toggle.isOn
            toggle.tapToggle()
        }
    }
}
