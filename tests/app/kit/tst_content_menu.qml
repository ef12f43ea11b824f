// The context menu over a table: a right click opens it at the click point,
// a press elsewhere closes it, resting on an entry with children opens them
// beside it and a child's pick reaches the host with the row, and it stays
// inside the window near the edges.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Zantaro.Kit
import Zantaro.KitTest

Item {
    id: root
    width: 1000
    height: 700

    readonly property var keys: ["ip", "country", "city", "ping", "note"]
    readonly property var entries: [
        { title: "Forward port to proxy", data: "forward" },
        { title: "Copy IP", data: "copy" },
        { title: "Add to favourites", data: "favourite",
          child: [{ title: "Work", data: "work" }, { title: "Home", data: "home" }] }
    ]

    DemoProxyTable {
        id: proxies
        // What a list screen does on a right click.
        onRightClicked: (index, x, y) => {
            menu.isPresent = false
            menu.menu = root.entries
            menu.userData = index
            menu.position = Qt.point(x, y)
            menu.isPresent = true
        }
    }

    GTableView {
        id: table
        anchors.fill: parent
        viewModel: proxies
        isEnableRightClick: true
        rowItemBuilder: Component {
            Text {
                property var column
                property var row
                property int rowIndex
                text: row ? String(row[root.keys[column.column]]) : ""
            }
        }

        ContentMenu {
            id: menu
            animated: false
        }
    }

    SignalSpy { id: picks; target: menu; signalName: "selectedItem" }

    TestCase {
        name: "ContentMenu"
        when: windowShown

        function findNamed(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    return child
                const deeper = findNamed(child, name)
                if (deeper)
                    return deeper
            }
            return null
        }

        function windowLayer() {
            return root.Window.window.contentItem
        }

        function overlay() {
            return findNamed(windowLayer(), "contentMenu")
        }

        // Entry `index` of a menu's overlay, once its list has laid it out.
        function menuEntry(menuOverlay, index) {
            const list = findNamed(menuOverlay, "menuList")
            list.forceLayout()
            return list.itemAtIndex(index)
        }

        function row(index) {
            table.listView.forceLayout()
            return table.listView.itemAtIndex(index)
        }

        function rightClickRow(index, x, y) {
            const target = row(index)
            mouseMove(target, x, y)
            mouseClick(target, x, y, Qt.RightButton)
            return target.mapToItem(null, x, y)
        }

        function init() {
            proxies.fillSample(12)
            picks.clear()
            if (menu.isPresent) {
                mouseClick(root, 5, 695)
                tryVerify(() => !menu.isPresent, 3000)
            }
            tryVerify(() => !menu.menuState.isDrawn, 3000)
        }

        function test_rightClickOpensTheMenuAtTheClickPointAndAPressElsewhereClosesIt() {
            const at = rightClickRow(2, 300, 10)
            verify(menu.isPresent)
            // (Its delays are timed on a manual clock in content_menu_test.cpp.)
            tryVerify(() => overlay().visible, 3000)
            const corner = overlay().mapToItem(null, 0, 0)
            compare(corner.x, at.x)
            compare(corner.y, at.y)
            compare(overlay().width, 200)
            compare(overlay().height, 111)
            compare(menu.userData, 2)
            tryVerify(() => menu.menuState.inited, 3000)

            mouseMove(root, 900, 650)
            mouseClick(root, 900, 650)
            tryVerify(() => !menu.isPresent, 3000)
            tryVerify(() => !overlay().visible, 3000)
            compare(picks.count, 0)
        }

        // Four entries fit the menu: no scroll bar; eight do not: one shows.
        function test_theScrollBarShowsOnlyWhenTheEntriesDoNotFit() {
            const four = root.entries.concat([{ title: "Request refund", data: "refund" }])
            for (const entries of [four, four.concat(four)]) {
                menu.isPresent = false
                menu.menu = entries
                menu.userData = entries.length
                menu.position = Qt.point(300, 100)
                menu.isPresent = true
                tryVerify(() => overlay().visible && menu.menuState.inited, 3000)
                const list = findNamed(overlay(), "menuList")
                list.forceLayout()
                compare(list.ScrollBar.vertical.policy,
                        entries.length === 4 ? ScrollBar.AlwaysOff : ScrollBar.AlwaysOn, entries.length + " entries")
            }
            menu.isPresent = false
            tryVerify(() => !overlay().visible, 3000)
        }

        function test_aPickReachesTheHostWithTheRowAndCloses() {
            rightClickRow(4, 200, 10)
            tryVerify(() => overlay().visible && menu.menuState.inited, 3000)
            const entry = menuEntry(overlay(), 1)
            mouseMove(entry, 50, 10)
            mouseClick(entry, 50, 10)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0].data, "copy")
            compare(picks.signalArguments[0][1], 4)
            tryVerify(() => !overlay().visible, 3000)
        }

        function test_restingOnAnEntryOpensItsChildAndAChildPickReachesTheCaller() {
            rightClickRow(3, 200, 10)
            tryVerify(() => overlay().visible && menu.menuState.inited, 3000)
            const parentEntry = menuEntry(overlay(), 2)
            mouseMove(parentEntry, 40, 10)
            tryVerify(() => findNamed(windowLayer(), "childMenu") !== null && findNamed(windowLayer(), "childMenu").visible, 3000)
            compare(parentEntry.color, ColorAsset.bgRightClickActive)
            const child = findNamed(windowLayer(), "childMenu")
            const parentCorner = overlay().mapToItem(null, 0, 0)
            const childCorner = child.mapToItem(null, 0, 0)
            compare(childCorner.x, parentCorner.x + 200, "on the right of the menu")
            compare(childCorner.y, parentEntry.mapToItem(null, 0, 0).y)
            compare(child.height, 74)

            const home = menuEntry(child, 1)
            mouseMove(home, 30, 10)
            mouseClick(home, 30, 10)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0].data, "home")
            compare(picks.signalArguments[0][0].title, "Home")
            compare(picks.signalArguments[0][1], 3)
            verify(!menu.isPresent)
            tryVerify(() => !overlay().visible, 3000)
        }

        function test_nearTheEdgesTheMenuStaysInsideTheWindow() {
            // Bottom-right corner (left of the row's trailing strip): pulled
            // left by its width, up to 80 above the bottom.
            const target = row(11)
            const at = rightClickRow(11, target.width - 70, 5)
            tryVerify(() => overlay().visible, 3000)
            const corner = overlay().mapToItem(null, 0, 0)
            compare(corner.x, root.width - 200)
            verify(corner.y + overlay().height <= root.height - 80)
            verify(corner.y <= at.y)
            // Its child then opens on the left.
            const parentEntry = menuEntry(overlay(), 2)
            mouseMove(parentEntry, 40, 10)
            tryVerify(() => findNamed(windowLayer(), "childMenu") !== null && findNamed(windowLayer(), "childMenu").visible, 3000)
            const child = findNamed(windowLayer(), "childMenu")
            compare(child.mapToItem(null, 0, 0).x, corner.x - 200)
        }
    }
}
