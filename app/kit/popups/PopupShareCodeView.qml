// A one-line text entry with "Confirm" and "Cancel". `shareCodeTxt` is the
// field's text: a caller binds it to its own string and copies it back in
// onShareCodeTxtChanged (the binding survives typing), and decides what an
// empty text means.
//
// With the keyboard: the field has the focus as the card shows, so what is
// typed lands there at once; Tab and Shift+Tab go round the field and the two
// buttons; Return or Enter in the field confirms, on a button presses it.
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

    onVisibleChanged: if (visible) field.forceActiveFocus()

    Keys.onPressed: (event) => {
        const order = [field, confirmButton, cancelButton]
        const step = KeyboardFocus.step(event.key, event.modifiers)
        if (step !== 0) {
            KeyboardFocus.moveFrom(order, Window.activeFocusItem, step > 0)
            event.accepted = true
            return
        }
        const control = KeyboardFocus.presses(event.key) ? KeyboardFocus.controlOf(order, Window.activeFocusItem)
                                                         : null
        if (!control) return
        event.accepted = true
        if (control === cancelButton) popup.cancel()
        else popup.confirm()
    }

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
            id: confirmButton
            objectName: "confirmButton"
            // The card moves the focus (Tab would leave it otherwise).
            focusPolicy: Qt.NoFocus
            filled: true
            text: qsTr("Confirm")
            Layout.preferredWidth: 110
            Layout.minimumWidth: 110
            Layout.maximumWidth: 110
            onClicked: popup.confirm()
        }

        PopupButton {
            id: cancelButton
            objectName: "cancelButton"
            focusPolicy: Qt.NoFocus
            filled: false
            text: qsTr("Cancel")
            Layout.preferredWidth: 110
            Layout.minimumWidth: 110
            Layout.maximumWidth: 110
            onClicked: popup.cancel()
        }
    }
}
