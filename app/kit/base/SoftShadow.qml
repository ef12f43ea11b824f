// A soft drop shadow behind a rounded card, drawn as a few widening, fading
// rounded rectangles (no shader effects, so it renders in software). Put it
// first inside the card's parent with `anchors.fill: card`.
import QtQuick

Item {
    id: shadow

    property color color: "black"
    // Overall strength and reach of the shadow.
    property real strength: 0.2
    property real blur: 8
    property real offsetX: 0
    property real offsetY: 0
    property real radius: 8

    readonly property int layers: Math.max(1, Math.min(8, Math.round(blur / 2)))

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / shadow.layers
            x: shadow.offsetX - spread / 2
            y: shadow.offsetY - spread / 2
            width: shadow.width + spread
            height: shadow.height + spread
            radius: shadow.radius + spread / 2
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                           shadow.color.a * shadow.strength / shadow.layers)
        }
    }
}
