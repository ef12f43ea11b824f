// A one-line text entry with "Confirm" and "Cancel". Return in the field
// confirms like the button does. `shareCodeTxt` is the field's text: a caller
// binds it to its own string and copies it back in onShareCodeTxtChanged (the
// binding survives typing), and decides what an empty text means.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

PopupCard {
    id: popup

    property string title
    property string placeHolder
    property alias shareCodeTxt: field.text

    signal confirm
    signal cancel

    implicitWidth: 430

    Text {
        objectName: "popupTitle"
        textFormat: Text.PlainText
        text: popup.title
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Medium, 20)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.margins: 24
    }

    Item {
        objectName: "inputBox"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.preferredHeight: 48

        Item {
            anchors.fill: parent
            anchors.margins: 9

            Text {
                objectName: "placeholder"
                textFormat: Text.PlainText
                text: popup.placeHolder
                color: Qt.rgba(163 / 255, 165 / 255, 169 / 255, 1)
                font: MyFont.font(MyFont.Regular, 14)
                opacity: field.text.length === 0 ? 1 : 0
                elide: Text.ElideRight
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
            }

            TextInput {
                id: field
                objectName: "shareCodeField"
                color: ColorAsset.primaryColor
                selectionColor: ColorAsset.primaryColor
                selectedTextColor: "white"
                font: MyFont.font(MyFont.Regular, 14)
                clip: true
                selectByMouse: true
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                verticalAlignment: TextInput.AlignVCenter
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                onAccepted: popup.confirm()
            }
        }

        Rectangle {
            objectName: "inputOutline"
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 1.2
            border.color: field.activeFocus ? ColorAsset.bgButtonColor : ColorAsset.borderTextFieldColor
        }
    }

    RowLayout {
        spacing: 10
        Layout.alignment: Qt.AlignHCenter
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 24
        Layout.bottomMargin: 24

        PopupButton {
            objectName: "confirmButton"
            filled: true
            text: qsTr("Confirm")
            Layout.preferredWidth: 110
            Layout.minimumWidth: 110
            Layout.maximumWidth: 110
            onClicked: popup.confirm()
        }

        PopupButton {
            objectName: "cancelButton"
            filled: false
            text: qsTr("Cancel")
            Layout.preferredWidth: 110
            Layout.minimumWidth: 110
            Layout.maximumWidth: 110
            onClicked: popup.cancel()
        }
    }
}
