// Said while the browser is being opened for a page the user asked for
// (`opening`: its opener has taken a moment and not ended yet), and when no
// web browser could be started for it (a machine without one): the page's
// address, selectable, with Copy, until the user closes it (its close icon
// or Escape). It is one low line, so that at the very top of the window it
// leaves the header's controls and every card in front (the sign-in card's
// close icon and tabs included) free to use; it blocks nothing else.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Rectangle {
    id: notice

    property string address
    property bool opening: false
    property bool copied: false

    signal copy
    signal close

    implicitWidth: 860
    implicitHeight: row.implicitHeight + 8
    radius: 8
    color: "white"
    border.width: 1
    border.color: ColorAsset.borderButtonColor

    // Escape closes the notice before what lies behind it.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: notice.visible
        onActivated: notice.close()
    }

    // Presses on the card stay on it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 10
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 8

        Text {
            objectName: "browserNoticeTitle"
            textFormat: Text.PlainText
            text: notice.opening ? "Opening your browser\u2026" : "No web browser could be started:"
            font: MyFont.font(MyFont.SemiBold, 13)
            color: ColorAsset.primaryColor
            Layout.alignment: Qt.AlignVCenter
        }

        Text {
            objectName: "browserNoticeHint"
            textFormat: Text.PlainText
            text: notice.opening ? "if it does not open, copy this address" : "open this address yourself"
            font: MyFont.font(MyFont.Regular, 13)
            color: ColorAsset.primaryColor
            Layout.alignment: Qt.AlignVCenter
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 28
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
                // From its first letter: a new text puts the cursor at its
                // end, and the field would scroll there, cutting the start
                // of an address longer than the field.
                onTextChanged: cursorPosition = 0
                font: MyFont.font(MyFont.Regular, 13)
                color: ColorAsset.primaryColor
            }
        }

        PopupButton {
            id: copyButton
            objectName: "browserNoticeCopy"

            readonly property string copyText: KitStrings.text("Global", "titleCopy", "Copy")
            readonly property string copiedText: KitStrings.text("Global", "titleCopied", "Copied")

            text: notice.copied ? copiedText : copyText
            // As wide as its longer label, so that neither is cut short.
            Layout.preferredWidth: Math.max(70, Math.ceil(Math.max(copyWidth.advanceWidth, copiedWidth.advanceWidth))
                                                + leftPadding + rightPadding + 2)
            Layout.preferredHeight: 28
            onClicked: notice.copy()

            TextMetrics {
                id: copyWidth
                font: copyButton.contentItem.font
                text: copyButton.copyText
            }
            TextMetrics {
                id: copiedWidth
                font: copyButton.contentItem.font
                text: copyButton.copiedText
            }
        }

        Item {
            objectName: "browserNoticeClose"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignVCenter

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
            Pressable {
                controlRadius: 4
                onPressed: notice.close()
            }
        }
    }
}
