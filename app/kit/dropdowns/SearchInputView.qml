// The IP field of a filter row: a one-line text field with the grey "IP"
// placeholder while it is empty and a clear control once it holds text. The
// caller owns the text: bind `text` and copy it back in onTextChanged; the
// clear control only emits tapClear, emptying the text is the caller's. Any
// mouse-down in the window (TapAnyWhere) takes the caret away.
import QtQuick
import Zantaro.Kit

SearchFieldFrame {
    id: root

    property alias text: field.text
    readonly property bool isForcus: field.activeFocus
    readonly property alias field: field

    focused: isForcus
    showsClear: text.length > 0

    Connections {
        target: TapAnyWhere
        function onPosted() {
            KitConsole.debug("on Tap Any where")
            field.focus = false
        }
    }

    content: Item {
        anchors.fill: parent

        Text {
            objectName: "ipPlaceholder"
            textFormat: Text.PlainText
            text: "IP"
            color: "#8E8E93"
            font: MyFont.font(MyFont.Regular, 14)
            opacity: field.text.length === 0 ? 1 : 0
            leftPadding: 10
            anchors.verticalCenter: parent.verticalCenter
        }

        TextInput {
            id: field
            objectName: "ipField"
            anchors.fill: parent
            leftPadding: 10
            rightPadding: 10
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            font: MyFont.font(MyFont.Regular, 14)
            color: text.length === 0 && !activeFocus ? ColorAsset.colorA3A5A9 : ColorAsset.primaryColor
            selectionColor: ColorAsset.primaryColor
            selectedTextColor: "white"
            selectByMouse: true
            activeFocusOnTab: true
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        }
    }
}
