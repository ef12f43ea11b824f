// A question with a confirm button (left) and a cancel button (right) that
// share the row equally. The card never closes itself.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

PopupCard {
    id: popup

    property string title
    property string desc
    property string titleButton
    property string titleCancel

    signal confirm
    signal cancel

    implicitWidth: 350

    Text {
        objectName: "popupTitle"
        text: popup.title
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Medium, 20)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.topMargin: 30
        Layout.leftMargin: 25
        Layout.rightMargin: 25
    }

    Text {
        objectName: "popupDesc"
        text: popup.desc
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Regular, 15)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 25
        Layout.rightMargin: 25
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 12
    }

    RowLayout {
        id: buttons
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 60
        Layout.rightMargin: 60
        Layout.bottomMargin: 30

        PopupButton {
            objectName: "confirmButton"
            filled: true
            text: popup.titleButton
            Layout.fillWidth: true
            Layout.preferredWidth: (buttons.width - buttons.spacing) / 2
            onClicked: popup.confirm()
        }

        PopupButton {
            objectName: "cancelButton"
            filled: false
            text: popup.titleCancel
            Layout.fillWidth: true
            Layout.preferredWidth: (buttons.width - buttons.spacing) / 2
            onClicked: popup.cancel()
        }
    }
}
