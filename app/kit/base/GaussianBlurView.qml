// PopupBlur's Gaussian blur of `sourceItem`, which it draws in its place.
import QtQuick
import Qt5Compat.GraphicalEffects

GaussianBlur {
    id: view

    property Item sourceItem: null
    property real blurRadius: 0

    // In device pixels, as the radius is given in points.
    radius: blurRadius * Screen.devicePixelRatio
    samples: Math.round(2 * radius + 1)
    // The blurred picture is kept and drawn again until what lies under the
    // popup changes: an animation on the popup (a spinner while its rows
    // wait) would otherwise blur the whole window anew every frame.
    cached: true
    source: ShaderEffectSource {
        sourceItem: view.sourceItem
        hideSource: true
    }
}
