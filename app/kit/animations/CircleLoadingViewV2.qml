// An endless spinner: an open circle (70 % of its length) that turns
// clockwise once it is first shown, while it is on screen.
import QtQuick

Item {
    id: spinner

    property real size: 20
    property color color: "green"
    property real lineWidth: 3
    property bool isLoading: false

    width: size
    height: size

    Component.onCompleted: isLoading = true

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = spinner.lineWidth
            ctx.lineCap = "butt"
            ctx.strokeStyle = spinner.color
            const r = (Math.min(width, height) - spinner.lineWidth) / 2
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI * 0.7, false)
            ctx.stroke()
        }

        RotationAnimation on rotation {
            running: spinner.isLoading && spinner.visible
            from: 0
            to: 360
            duration: 350
            loops: Animation.Infinite
        }
    }
}
