// The look every call-to-action button shares: label colour, background by
// enabled state, 80 % opacity while pressed, rounded corners, whole-rectangle
// hit area, a ring while the keyboard has reached it. Screens use
// ButtonCTAStyle, ButtonCTAInfinityStyle or ButtonCTACustomStyle, which add
// the sizing (and the outline).
import QtQuick
import QtQuick.Templates as T
import Zantaro.Kit

T.Button {
    id: control

    property color bgColor: ColorAsset.bgButtonColor
    property color bgColorDissable: ColorAsset.backgroundButtonDisable
    property color foregroundColor: "white"
    // Carried with the configuration; a disabled button differs from an
    // enabled one by its background only, so nothing draws it.
    property color foregroundColorDissable: ColorAsset.primaryColor
    property real radius: 8

    readonly property real pressedOpacity: down ? 0.8 : 1

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    topPadding: 9
    bottomPadding: 9
    leftPadding: 12
    rightPadding: 12
    font: MyFont.font(MyFont.Regular, 14)

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.foregroundColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "ctaBackground"
        radius: control.radius
        color: control.enabled ? control.bgColor : control.bgColorDissable
        opacity: control.pressedOpacity
    }

    // Return and Enter press it as Space does (Qt's buttons take Space only).
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    // Reached by the keyboard (not by a click), the button says so.
    FocusRing {
        shown: control.visualFocus
        controlRadius: control.radius
    }

    // The dimming reaches whatever label a screen puts in, not only the default one.
    Binding {
        target: control.contentItem
        property: "opacity"
        value: control.pressedOpacity
    }
}
