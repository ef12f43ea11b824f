// A question with a confirm button (left) and a cancel button (right) that
// share the row equally. The card never closes itself. Where confirming
// opens, ends or spends something (`cautious`), a card shown from the
// keyboard takes it on Cancel, so a Return pressed on ends nothing.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

PopupCard {
    id: popup

    property string title
    property string desc
    property string titleButton
    property string titleCancel
    property bool cautious: false

    signal confirm
    signal cancel

    implicitWidth: 350
    keyboardStart: cautious ? cancelButton : null

    Text {
        objectName: "popupTitle"
        textFormat: Text.PlainText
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
        textFormat: Text.PlainText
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

    // Both buttons take half the row whatever their labels.
    Item {
        id: buttons
        readonly property real buttonWidth: (width - buttonRow.spacing) / 2
        implicitHeight: buttonRow.implicitHeight
        Layout.fillWidth: true
        Layout.leftMargin: 60
        Layout.rightMargin: 60
        Layout.bottomMargin: 30

        Row {
            id: buttonRow
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter

            PopupButton {
                objectName: "confirmButton"
                filled: true
                text: popup.titleButton
                width: buttons.buttonWidth
                anchors.verticalCenter: parent.verticalCenter
                onClicked: popup.confirm()
            }

            PopupButton {
                id: cancelButton
                objectName: "cancelButton"
                filled: false
                text: popup.titleCancel
                width: buttons.buttonWidth
                anchors.verticalCenter: parent.verticalCenter
                onClicked: popup.cancel()
            }
        }
    }
}
