// An entry box of the settings screen: a field in an outlined box whose
// border turns "bgButtonColor" while the field has the keyboard focus. The
// model's text is shown; every edit goes to `edited`.
import QtQuick
import Zantaro.Kit

Item {
    id: box

    property string text
    property string placeholder
    property bool centred: false
    property bool secret: false
    readonly property alias field: input
    readonly property bool editing: input.activeFocus

    signal edited(string text)

    implicitWidth: 115
    implicitHeight: input.implicitHeight + 18

    Text {
        textFormat: Text.PlainText
        anchors.fill: parent
        anchors.leftMargin: 12
        verticalAlignment: Text.AlignVCenter
        text: box.placeholder
        color: "grey"
        font: MyFont.font(MyFont.Regular, 14)
        opacity: input.text.length === 0 ? 1 : 0
    }

    TextInput {
        id: input
        objectName: "input"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        verticalAlignment: TextInput.AlignVCenter
        horizontalAlignment: box.centred ? TextInput.AlignHCenter : TextInput.AlignLeft
        text: box.text
        echoMode: box.secret ? TextInput.Password : TextInput.Normal
        font: MyFont.font(MyFont.Regular, 14)
        color: ColorAsset.primaryColor
        selectByMouse: true
        clip: true
        inputMethodHints: Qt.ImhNoPredictiveText
        onTextEdited: box.edited(text)
    }

    Rectangle {
        objectName: "border"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.2
        border.color: box.editing ? ColorAsset.bgButtonColor : ColorAsset.borderButtonColor
    }
}
