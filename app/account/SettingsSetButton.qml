// The "Set" button of a settings row: takes the keyboard focus from the
// field that held it, then runs the row's save.
import QtQuick
import Zantaro.Kit
import Zantaro.Account

ButtonCTAStyle {
    id: button

    // The item that takes the focus from the fields.
    property Item focusSink

    signal save

    text: AccountStrings.tr("titleSet")
    bgColor: ColorAsset.bgButtonColor
    bgColorDissable: ColorAsset.backgroundButtonDisable
    foregroundColor: "white"
    radius: 8
    borderWidth: 0
    onClicked: {
        if (focusSink) focusSink.forceActiveFocus()
        save()
    }
}
