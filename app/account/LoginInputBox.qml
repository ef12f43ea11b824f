// One input of the sign-in card: its icon, a placeholder that shows while the
// text is empty, the input, and for a password an eye that shows or hides it.
// The border takes the accent colour while the input has the focus. Return
// in the input, and the keys on the eye (`eye`, a stop of the card's key
// order), are the card's to handle.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Rectangle {
    id: box

    property alias text: input.text
    property string placeholder
    property url icon
    property bool secret: false
    // Only for a secret: whether it is shown in clear text.
    property bool revealed: false
    readonly property bool editing: input.activeFocus
    readonly property alias input: input
    readonly property alias eye: eye

    function clear() { input.text = "" }

    implicitHeight: row.implicitHeight + 18
    Layout.fillWidth: true
    radius: 8
    color: "transparent"
    border.width: 1.2
    border.color: editing ? ColorAsset.bgButtonColor : ColorAsset.borderTextFieldColor

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 9
        spacing: 0

        Image {
            source: box.icon
            sourceSize: Qt.size(20, 20)
            Layout.alignment: Qt.AlignVCenter
        }

        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            implicitHeight: Math.max(input.implicitHeight, placeholderText.implicitHeight)

            Text {
                id: placeholderText
                objectName: "placeholder"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: box.placeholder
                color: "grey"
                opacity: input.text === "" ? 1 : 0
                font: MyFont.font(MyFont.Regular, 14)
            }

            TextInput {
                id: input
                objectName: "input"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                color: ColorAsset.primaryColor
                selectionColor: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Regular, 14)
                clip: true
                selectByMouse: true
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                echoMode: box.secret && !box.revealed ? TextInput.Password : TextInput.Normal
            }
        }

        Image {
            id: eye
            objectName: "eye"
            visible: box.secret
            source: box.revealed ? "icons/ic_eye_show.svg" : "icons/ic_eye_dissable.svg"
            sourceSize: Qt.size(20, 20)
            Layout.alignment: Qt.AlignVCenter
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: box.revealed = !box.revealed
            }
            FocusRing { controlRadius: 4 }
        }
    }
}
