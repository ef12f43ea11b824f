// The anchor of a dropdown menu: put it inside the view that opens the menu,
// filling it. A press anywhere on it opens its menu (or closes it when it is
// the open one); the window's overlay draws the list just below it. The
// picked row arrives once through selectedItem(item) with item = {id, title,
// value}; `isForcus` says whether this anchor's menu is open. Tab reaches
// it (unless `takesKeyboard` is off, for a screen that moves the keyboard
// itself): Space or Return opens and closes the menu, Up and Down pick the
// row before or after the chosen one, Escape closes an open menu.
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

    signal selectedItem(var item)

    // What a press on it does: opens its menu, or closes it when open. For
    // the keyboard (Space or Return on the view that holds it).
    function press() {
        anchor.measure(root.windowFrame())
        anchor.click()
    }

    // Picks the row after (`forward`) or before the chosen one, as the
    // arrow keys do on a choice box; nothing past either end.
    function pickBeside(forward) {
        const rows = root.items
        let at = -1
        for (let index = 0; index < rows.length; ++index) {
            if (String(rows[index].value) === String(root.itemSeleted)) at = index
        }
        const next = at < 0 ? 0 : at + (forward ? 1 : -1)
        if (next >= 0 && next < rows.length && next !== at) root.selectedItem(rows[next])
    }

    function windowFrame() {
        const topLeft = root.mapToItem(null, 0, 0)
        return Qt.rect(topLeft.x, topLeft.y, root.width, root.height)
    }

    property bool _onScreen: false

    DropDownAnchor {
        id: anchor
        onSelectedItem: item => root.selectedItem(item)
    }

    Component.onCompleted: Qt.callLater(() => {
        anchor.appear(root.windowFrame())
        root._onScreen = true
    })
    onWidthChanged: if (_onScreen) anchor.resize(windowFrame())
    onHeightChanged: if (_onScreen) anchor.resize(windowFrame())

    MouseArea {
        objectName: "anchorArea"
        z: 1
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: anchor.hover(containsMouse)
        // On the press itself, so the same mouse-down that the window reports
        // as a press elsewhere already finds the anchor focused.
        onPressed: root.press()
    }

    Pressable {
        objectName: "dropdownKeys"
        visible: root.takesKeyboard
        controlRadius: 8
        onPressed: root.press()
        Keys.onUpPressed: root.pickBeside(false)
        Keys.onDownPressed: root.pickBeside(true)
        Keys.onEscapePressed: (event) => {
            event.accepted = root.isForcus
            if (root.isForcus) root.press()
        }
    }
}
