// The anchor of a dropdown menu: put it inside the view that opens the menu,
// filling it. A press anywhere on it opens its menu (or closes it when it is
// the open one); the window's overlay draws the list just below it. The
// picked row arrives once through selectedItem(item) with item = {id, title,
// value}; `isForcus` says whether this anchor's menu is open. Tab reaches
// it (unless `takesKeyboard` is off, for a screen that moves the keyboard
// itself): Up and Down open the menu on the chosen row and move a highlight
// through the rows, Return or Space picks the highlighted row (or opens the
// closed menu); Escape (the overlay's), Tab or F6 away, or the anchor going
// out of reach (hidden, disabled under a popup, gone) close it unpicked.
//     Rectangle { ... DropDownMenuItem { anchors.fill: parent; items: rows;
//                     maxHeight: 125; itemSeleted: vm.choice;
//                     onSelectedItem: item => vm.choice = item.value } }
import QtQuick
import Zantaro.Kit

Item {
    id: root

    // Rows as plain objects {id, title, value}.
    property alias items: anchor.items
    property alias maxHeight: anchor.maxHeight
    // The value chosen on the screen; its row is drawn as chosen.
    property alias itemSeleted: anchor.itemSeleted
    property alias anchorId: anchor.anchorId
    readonly property alias isForcus: anchor.isForcus
    readonly property alias isHover: anchor.isHover
    readonly property alias anchorState: anchor
    property alias searchable: anchor.searchable

    // Whether the anchor is a stop of the window's Tab chain.
    property bool takesKeyboard: true
    // A field of the anchor's own that holds the keyboard while the menu is
    // open (the searchable anchor's text field).
    property Item searchField: null

    signal selectedItem(var item)

    // What a press of the pointer on it does: opens its menu, or closes it
    // when open.
    function press() {
        anchor.measure(root.windowFrame())
        anchor.click()
    }

    // Return or Space on the view that holds the keyboard for it.
    function keyPress() {
        anchor.measure(root.windowFrame())
        anchor.keyPress()
    }

    // Down (`forward`) or Up on it.
    function keyStep(forward) {
        anchor.measure(root.windowFrame())
        anchor.keyStep(forward ? 1 : -1)
    }

    function close() {
        anchor.close()
    }

    // After a menu the keyboard worked in closes, the anchor holds it again.
    function takeKeyboardBack() {
        if (root.takesKeyboard) KeyboardFocus.enter(keys)
    }

    // The keyboard went elsewhere (Tab, F6, a click on another field): a
    // list left open would stand in front of what it went to.
    function keyboardMoved() {
        if (!keys.activeFocus && !(root.searchField && root.searchField.activeFocus)) anchor.close()
    }

    function windowFrame() {
        const topLeft = root.mapToItem(null, 0, 0)
        return Qt.rect(topLeft.x, topLeft.y, root.width, root.height)
    }

    property bool _onScreen: false

    // The anchor tells its menu where it is once the view has laid it out.
    function _appear() {
        anchor.appear(root.windowFrame())
        root._onScreen = true
    }

    DropDownAnchor {
        id: anchor
        onSelectedItem: item => root.selectedItem(item)
    }

    Component.onCompleted: NextTurn.call(root, root._appear)
    onWidthChanged: if (_onScreen) anchor.resize(windowFrame())
    onHeightChanged: if (_onScreen) anchor.resize(windowFrame())
    // Out of reach, as under a popup: its list would cover the popup.
    onVisibleChanged: if (!visible) anchor.close()
    onEnabledChanged: if (!enabled) anchor.close()

    MouseArea {
        objectName: "anchorArea"
        z: 1
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: anchor.hover(containsMouse)
        // On the press itself, so the same mouse-down that the window reports
        // as a press elsewhere already finds the anchor focused. A click
        // hands the anchor the keyboard too (no ring), so the arrows and Tab
        // go on from it; the searchable one gives it to its field.
        onPressed: {
            if (root.takesKeyboard && !root.searchable) keys.forceActiveFocus(Qt.MouseFocusReason)
            root.press()
        }
    }

    Pressable {
        id: keys
        objectName: "dropdownKeys"
        visible: root.takesKeyboard
        controlRadius: 8
        onPressed: root.keyPress()
        Keys.onUpPressed: root.keyStep(false)
        Keys.onDownPressed: root.keyStep(true)
        onActiveFocusChanged: if (!activeFocus) root.keyboardMoved()
    }
}
