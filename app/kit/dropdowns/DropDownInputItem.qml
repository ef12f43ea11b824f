// The searchable anchor of the filter fields: a dropdown anchor with a text
// field laid over it. Opening its menu puts the caret in the field, typing
// filters the list, and a press on the open field keeps the menu open. The
// field shows only while it has the caret and a menu is open; it starts
// empty each time the menu opens or closes. In the field Up and Down move
// the highlight, Return picks it (after typing, the first row that
// matches), Tab and Shift+Tab close the menu and go on past the anchor; a
// menu the keyboard closes gives the keyboard back to the anchor.
import QtQuick
import Zantaro.Kit

DropDownMenuItem {
    id: root

    readonly property alias text: field.text
    readonly property alias field: field

    searchable: true
    searchField: field

    TextInput {
        id: field
        objectName: "searchField"
        anchors.fill: parent
        leftPadding: 12
        rightPadding: 12
        verticalAlignment: TextInput.AlignVCenter
        font: MyFont.font(MyFont.Regular, 14)
        color: ColorAsset.primaryColor
        selectionColor: ColorAsset.primaryColor
        selectedTextColor: "white"
        clip: true
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        opacity: activeFocus && DropdownMenuViewModel.hasSelection ? 1 : 0
        onTextEdited: root.anchorState.text = text
        onActiveFocusChanged: {
            root.anchorState.textFocused = activeFocus
            if (!activeFocus) root.keyboardMoved()
        }
        Keys.onUpPressed: root.keyStep(false)
        Keys.onDownPressed: root.keyStep(true)
        Keys.onReturnPressed: root.keyPress()
        Keys.onEnterPressed: root.keyPress()
        Keys.onPressed: (event) => {
            const step = KeyboardFocus.step(event.key, event.modifiers)
            if (step !== 0) event.accepted = KeyboardFocus.leave(root, step > 0)
        }
    }

    Connections {
        target: root.anchorState
        function onTextChanged() {
            if (field.text !== root.anchorState.text)
                field.text = root.anchorState.text
        }
        function onTextFocusedChanged() {
            if (root.anchorState.textFocused) {
                field.forceActiveFocus()
                return
            }
            const held = field.activeFocus
            field.focus = false
            if (held) root.takeKeyboardBack()
        }
    }
}
