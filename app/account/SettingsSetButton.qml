// The "Set" button of a settings row: takes the keyboard focus from the
// field that held it, then runs the row's save. Reached by the keyboard, it
// keeps the focus (Space or Return presses it again, Tab goes on from it).
import QtQuick
import Zantaro.Kit
import Zantaro.Account

ButtonCTAStyle {
    id: button

    // The item that takes the focus from the fields.
    property Item focusSink

    signal save

    // The screen moves the focus (Qt's own Tab would go round the buttons
    // alone).
    focusPolicy: Qt.NoFocus
    text: AccountStrings.tr("titleSet")
    bgColor: ColorAsset.bgButtonColor
    bgColorDissable: ColorAsset.backgroundButtonDisable
    foregroundColor: "white"
    radius: 8
    borderWidth: 0
    onClicked: press()

    function press() {
        if (focusSink && !button.activeFocus) focusSink.forceActiveFocus()
        save()
    }
}
