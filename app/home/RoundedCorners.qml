// A filled shape whose corners each have their own radius (0 = square).
import QtQuick

Item {
    id: shape

    property color color: "white"
    property real tl: 0
    property real tr: 0
    property real bl: 0
    property real br: 0

    readonly property real _radius: Math.max(tl, tr, bl, br)

    Rectangle {
        anchors.fill: parent
        radius: shape._radius
        color: shape.color
    }
    // Squares over the corners that stay square.
    Repeater {
        model: [
            { r: shape.tl, x: 0, y: 0 },
            { r: shape.tr, x: 1, y: 0 },
            { r: shape.bl, x: 0, y: 1 },
            { r: shape.br, x: 1, y: 1 }
        ]
        Rectangle {
            visible: shape._radius > 0 && modelData.r < shape._radius
            width: shape._radius
            height: shape._radius
            x: modelData.x ? shape.width - width : 0
            y: modelData.y ? shape.height - height : 0
            color: shape.color
        }
    }
}
