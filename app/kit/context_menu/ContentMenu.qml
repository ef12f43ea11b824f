// The context menu of a table row. Place one anywhere in the host view; it
// draws itself in the window's top layer, so nothing clips it, and stays
// inside the window on every edge. To open it at a right click:
//     menu.isPresent = false; menu.menu = entries; menu.userData = row
//     menu.position = Qt.point(x, y); menu.isPresent = true
// (x, y in window coordinates, as a click catcher reports them). Entries are
// {title, data, child: [entries]}; resting the pointer on an entry with
// children for 0.05 s, or clicking it, opens them beside it. A pick of an
// entry without children, in the menu or a child, arrives as
// selectedItem(item, userData) when the click is released over the entry,
// and closes the menu; so does Escape without a pick, and, 0.1 s later, any
// mouse-down in the window outside the menu and its child once the menu is
// ready.
//
// Opened from the keyboard (Return on a row), a menu takes it on its first
// entry: Up and Down go through the entries, Return, Space or Right opens an
// entry's child menu with the keyboard on its first entry, or picks the
// entry; once the menu closes the keyboard goes back where it came from.
import QtQuick
import QtQuick.Controls.Basic
import Zantaro.Kit

Item {
    id: root

    property alias position: menuState.position
    property alias isPresent: menuState.isPresent
    property alias userData: menuState.userData
    property alias menu: menuState.menu
    // Set on a child menu by its parent; hosts leave it alone.
    property ContentMenuState parentMenu: null
    property Item parentArea: null
    readonly property alias menuState: menuState
    readonly property alias list: list
    // Set false to show and hide without the fade (tests, gallery).
    property bool animated: true
    // True while something in front of the menu (a notice of the window's)
    // takes Escape first: two listeners of one key would both go deaf.
    property bool escapeTakenInFront: false

    signal selectedItem(var item, var userData)
    // The pointer entered (true) or left (false) the list.
    signal forcus(bool value)

    readonly property Item hostLayer: Window.window ? Window.window.contentItem : null

    ContentMenuState {
        id: menuState
        parentMenu: root.parentMenu
        hostSize: root.hostLayer ? Qt.size(root.hostLayer.width, root.hostLayer.height) : Qt.size(0, 0)
        onSelectedItem: (item, userData) => root.selectedItem(item, userData)
        onForcus: value => root.forcus(value)
    }

    // The press fell on this menu or its child: it starts choosing an entry,
    // which happens on the release.
    function pressedOnMenu() {
        if (TapAnyWhere.pressedInside(overlay)) return true
        if (root.parentArea && TapAnyWhere.pressedInside(root.parentArea)) return true
        const child = childMenus.count > 0 ? childMenus.itemAt(0).item : null
        return !!child && TapAnyWhere.pressedInside(child.area)
    }

    readonly property Item area: overlay

    // Gives entry `index` the keyboard, scrolled into view.
    function entryTakesKeyboard(index) {
        if (index < 0 || index >= list.count) return
        list.positionViewAtIndex(index, ListView.Contain)
        const entry = list.itemAtIndex(index)
        if (entry) entry.takeKeyboard()
    }

    // Where the keyboard was when the menu took it, to go back to.
    property Item keyboardCameFrom: null
    function takeKeyboardOnOpen() {
        const from = Window.activeFocusItem
        if (KeyboardFocus.enter(list)) root.keyboardCameFrom = from
    }
    function giveKeyboardBack() {
        const from = root.keyboardCameFrom
        root.keyboardCameFrom = null
        if (from && from.visible && from.enabled) from.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: TapAnyWhere
        function onPosted() {
            if (!root.pressedOnMenu()) menuState.tapAnyWhere()
        }
    }

    Component.onCompleted: menuState.appear()

    // Escape closes the menu and its child without a pick. Only the menu a
    // host opened listens, and only while it is open, so no two menus claim
    // the key.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.parentMenu === null && menuState.isPresent && !root.escapeTakenInFront
        onActivated: menuState.cancel()
    }

    Item {
        id: overlay
        objectName: root.parentMenu ? "childMenu" : "contentMenu"
        parent: root.hostLayer ? root.hostLayer : root
        z: root.parentMenu ? 10 : 9
        x: menuState.location.x
        y: menuState.location.y
        width: menuState.maxWidth
        height: menuState.menuHeight
        visible: root.menu.length > 0 && (menuState.isShowAnimation || opacity > 0)
        opacity: menuState.isShowAnimation ? 1 : 0
        // On the next turn, when the list has made its entries; not for a
        // child menu let go meanwhile (NextTurn, not Qt.callLater).
        onVisibleChanged: visible ? NextTurn.call(root, root.takeKeyboardOnOpen) : root.giveKeyboardBack()

        Behavior on opacity {
            enabled: root.animated
            NumberAnimation { duration: 100; easing.type: Easing.OutQuad }
        }
        // An open menu glides to a new point.
        Behavior on x {
            enabled: root.animated && overlay.visible
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }
        Behavior on y {
            enabled: root.animated && overlay.visible
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }

        SoftShadow {
            anchors.fill: card
            strength: 0.2
            blur: 30
            radius: 8
        }

        Rectangle {
            id: card
            anchors.fill: parent
            radius: 8
            color: "white"
            antialiasing: true
            clip: true

            ListView {
                id: list
                objectName: "menuList"
                anchors.fill: parent
                spacing: 2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Only the entries in view are made, each at once: the list's
                // cache would make the others ahead of a scroll, one by one
                // over the next frames, and a child menu (made afresh for each
                // entry resting under the pointer) that is torn down meanwhile
                // would leave an entry in the making without its context.
                cacheBuffer: 0
                model: root.menu
                // The indicator is allowed from four entries on, and like the
                // platform's overlay scroller it shows only when there is
                // something to scroll.
                ScrollBar.vertical: ScrollBar {
                    objectName: "menuScrollBar"
                    policy: menuState.showsScrollIndicator && list.contentHeight > list.height
                            ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                delegate: Rectangle {
                    id: entry
                    objectName: "menuEntry" + index

                    required property int index
                    required property var modelData
                    readonly property bool hasChildren: modelData.child !== undefined && modelData.child.length > 0

                    width: ListView.view.width
                    height: menuState.cellHeight
                    color: menuState.forcusItemId === modelData.id ? ColorAsset.bgRightClickActive : "white"

                    Text {
                        textFormat: Text.PlainText
                        text: entry.modelData.title
                        font: MyFont.font(MyFont.Regular, 13.5)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        leftPadding: 12
                        anchors.left: parent.left
                        anchors.right: arrow.visible ? arrow.left : parent.right
                        anchors.verticalCenter: parent.verticalCenter
                    }

                    TemplateIcon {
                        id: arrow
                        visible: entry.hasChildren
                        name: "ic_arrow_right"
                        color: ColorAsset.primaryColor
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: 1
                    }

                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onContainsMouseChanged: menuState.rowHovered(entry.index, containsMouse,
                                                                     entry.mapToItem(null, 0, 0))
                        onClicked: menuState.clickRow(entry.index, entry.mapToItem(null, 0, 0))
                    }

                    function takeKeyboard() { entryKeys.takeKeyboard() }

                    Pressable {
                        id: entryKeys
                        objectName: "menuEntryKeys"
                        // Inside the card, which clips what lies outside it.
                        anchors.margins: 3
                        controlRadius: 4
                        onPressed: menuState.clickRow(entry.index, entry.mapToItem(null, 0, 0))
                        Keys.onUpPressed: root.entryTakesKeyboard(entry.index - 1)
                        Keys.onDownPressed: root.entryTakesKeyboard(entry.index + 1)
                        Keys.onRightPressed: if (entry.hasChildren) pressed()
                    }
                }
            }
        }

        HoverHandler {
            onHoveredChanged: menuState.listHovered(hovered)
        }

        // The child menu of the focused entry, afresh for each entry and payload.
        Repeater {
            id: childMenus
            model: menuState.childPresent ? [menuState.childGeneration] : []
            Loader {
                Component.onCompleted: setSource(Qt.resolvedUrl("ContentMenu.qml"), {
                    parentMenu: menuState,
                    parentArea: overlay,
                    animated: false
                })
            }
        }
    }

    // A new payload is a new menu: it starts scrolled to the top.
    Connections {
        target: menuState
        function onUserDataChanged() {
            list.positionViewAtBeginning()
        }
    }
}
