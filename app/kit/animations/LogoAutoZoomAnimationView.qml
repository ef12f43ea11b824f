// The pulsing logo: while `isLoading` is set, a dot sits on the logo and a
// ring grows from the dot's size to 2.2 times it while fading out, every
// 2.2 s, for `pulseCycles` pulses when the flag turns on or the window gains
// focus; then the dot stays alone and the window rests. The main window's
// left menu shows it while the proxy core runs.
import QtQuick
import Zantaro.Kit

Item {
    id: view

    property bool isLoading: false
    // Whether the dot and the ring are shown; follows `isLoading`, faded.
    property bool isShow: false
    // 1 while the ring is on screen, which is what lets it pulse.
    property real v: 0
    property int pulseCycles: 3
    readonly property bool isPulsing: pulseAnimation.running
    // The dot's diameter and the ring's starting diameter.
    property real radius: 18
    property color color: Qt.rgba(0.248, 0.85, 0.649, 1)
    // Inset of the logo inside its 48-point frame.
    property real spacing: 8

    implicitWidth: 48
    implicitHeight: 48

    Component.onCompleted: {
        v = 0
        isShow = isLoading
    }
    onIsLoadingChanged: isShow = isLoading
    Window.onActiveChanged: if (Window.active) pulseAnimation.wake()

    Item {
        anchors.centerIn: parent
        width: 48
        height: 48

        Image {
            objectName: "logoBackground"
            anchors.fill: parent
            anchors.margins: view.spacing
            source: "icons/logo_bg.svg"
            sourceSize: Qt.size(width, height)
        }
        Image {
            objectName: "logoMark"
            anchors.fill: parent
            anchors.margins: view.spacing
            source: "icons/logo_9.svg"
            sourceSize: Qt.size(width, height)
        }

        Item {
            id: pulse
            objectName: "pulse"
            anchors.fill: parent
            opacity: view.isShow ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
            }
            onVisibleChanged: view.v = visible ? 1 : 0
            Component.onCompleted: view.v = visible ? 1 : 0

            Rectangle {
                objectName: "dot"
                anchors.centerIn: parent
                width: view.radius
                height: view.radius
                radius: width / 2
                color: view.color
            }

            Rectangle {
                id: ring
                objectName: "ring"
                // Animation phase: 0 at the start of a pulse, 1 at its end.
                property real phase: 0
                anchors.centerIn: parent
                width: (phase * 1.2 + 1) * view.radius
                height: width
                radius: width / 2
                color: Qt.rgba(view.color.r, view.color.g, view.color.b, view.color.a * 0.4)
                border.width: 1
                border.color: Qt.rgba(view.color.r, view.color.g, view.color.b, view.color.a * 0.7)
                opacity: 1 - phase

                BoundedPulse {
                    id: pulseAnimation
                    objectName: "pulseAnimation"
                    pulsing: view.v === 1
                    cycles: view.pulseCycles
                    // A new pulse starts from the dot, without a way back; the
                    // last one ends with the ring faded out.
                    PropertyAction { target: ring; property: "phase"; value: 0 }
                    PauseAnimation { duration: 200 }
                    NumberAnimation {
                        target: ring
                        property: "phase"
                        from: 0
                        to: 1
                        duration: 2000
                        easing.type: Easing.Bezier
                        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                    }
                }
            }
        }
    }
}
