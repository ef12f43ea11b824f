// Draws `source` blurred in its place while `radius` is above 0 (the content
// under an open popup). Where the renderer runs shaders it is a Gaussian blur
// of that radius (Qt's Qt 5 compatibility graphical effects); the software
// renderer has none, so there `source` is drawn at a quarter of its size and
// scaled back smoothly, which softens it alike. Lay it over `source`, with
// the same geometry and above it; it takes no input.
import QtQuick

Item {
    id: blur

    property Item source: null
    property real radius: 0

    readonly property bool active: radius > 0 && source !== null
    readonly property bool runsShaders: GraphicsInfo.api !== GraphicsInfo.Software
                                        && GraphicsInfo.api !== GraphicsInfo.Unknown
    // Which of the two draws `source` now: "gaussian", "scaled" or "".
    readonly property string drawnBy: !active ? "" : gaussian.status === Loader.Ready ? "gaussian" : "scaled"

    // Loaded by its address, so that a missing effects module leaves the
    // smooth scale instead of breaking the window.
    Loader {
        id: gaussian
        anchors.fill: parent
        active: blur.active && blur.runsShaders
        source: Qt.resolvedUrl("GaussianBlurView.qml")
        onLoaded: {
            item.sourceItem = Qt.binding(() => blur.source)
            item.blurRadius = Qt.binding(() => blur.radius)
        }
    }

    ShaderEffectSource {
        objectName: "scaledBlur"
        anchors.fill: parent
        visible: blur.drawnBy === "scaled"
        sourceItem: visible ? blur.source : null
        hideSource: visible
        smooth: true
        textureSize: Qt.size(Math.max(1, Math.round(width / 4)), Math.max(1, Math.round(height / 4)))
    }
}
