// Said when no web browser could be started for a page the user asked for
// (a machine without one): the page's address, selectable, with Copy, until
// the user closes it. It lies over the content and any popup and blocks
// nothing else.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Rectangle {
    id: notice

    property string address
    property bool copied: false

    signal copy
    signal close

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 32
    radius: 8
    color: "white"
    border.width: 1
    border.color: ColorAsset.borderButtonColor

    // Presses on the card stay on it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                objectName: "browserNoticeTitle"
                textFormat: Text.PlainText
                text: "No web browser could be started"
                font: MyFont.font(MyFont.SemiBold, 15)
                color: ColorAsset.primaryColor
                Layout.fillWidth: true
            }

            Item {
                objectName: "browserNoticeClose"
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20

                TemplateIcon {
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    name: "ic_close"
                    color: ColorAsset.primaryColor
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: notice.close()
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            text: "This computer has no browser Zantaro can start. Open this address in a browser yourself:"
            wrapMode: Text.Wrap
            font: MyFont.font(MyFont.Regular, 13)
            color: ColorAsset.primaryColor
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 36
                radius: 8
                color: ColorAsset.colorF5F7F9

                TextInput {
                    objectName: "browserNoticeAddress"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    verticalAlignment: TextInput.AlignVCenter
                    text: notice.address
                    readOnly: true
                    selectByMouse: true
                    clip: true
                    font: MyFont.font(MyFont.Regular, 13)
                    color: ColorAsset.primaryColor
                }
            }

            PopupButton {
                objectName: "browserNoticeCopy"
                text: notice.copied ? "Copied" : "Copy"
                Layout.preferredWidth: 90
                Layout.preferredHeight: 36
                onClicked: notice.copy()
            }
        }
    }
}
