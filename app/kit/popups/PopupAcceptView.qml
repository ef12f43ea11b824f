// A message with one acknowledging button, centred on the card's lower edge.
// Title and description stop at five lines.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

PopupCard {
    id: popup

    property string title
    property string desc
    property string titleButton

    signal confirm

    implicitWidth: 350

    Text {
        objectName: "popupTitle"
        textFormat: Text.PlainText
        text: popup.title
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Medium, 20)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 5
        elide: Text.ElideRight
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
        maximumLineCount: 5
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.leftMargin: 25
        Layout.rightMargin: 25
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 12
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 60
        Layout.rightMargin: 60

        Item { Layout.fillWidth: true }

        PopupButton {
            objectName: "confirmButton"
            filled: true
            text: popup.titleButton
            Layout.preferredWidth: 86
            Layout.minimumWidth: 86
            Layout.maximumWidth: 86
            onClicked: popup.confirm()
        }

        Item { Layout.fillWidth: true }
    }
}
