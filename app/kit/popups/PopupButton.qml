// The two buttons of the popups: filled (confirming) and outlined (cancelling).
// The label sets its own colour, white or black.
import QtQuick
import Zantaro.Kit

ButtonCTAStyle {
    id: button

    property bool filled: true

    bgColor: filled ? ColorAsset.bgButtonColor : "white"
    bgColorDissable: ColorAsset.backgroundButtonDisable
    foregroundColor: "white"
    foregroundColorDissable: ColorAsset.primaryColor
    radius: 8
    borderWidth: filled ? 0 : 1
    borderColor: filled ? "white" : Qt.rgba(0, 0, 0, 0.1)

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: MyFont.font(MyFont.Regular, 14)
        color: button.filled ? "white" : "black"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        topPadding: 2
        bottomPadding: 2
    }
}
