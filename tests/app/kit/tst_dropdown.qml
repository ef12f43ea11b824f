// The dropdown overlay in a window: a list opening under its anchor above
// everything on screen and closing after a press elsewhere, a pick delivered
// once to the owning anchor, switching between anchors, the search filter
// of a searchable selector, and a list whose anchor goes out of reach.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 900
    height: 600

    readonly property var cityRows: [
        { id: "r0", title: "Abc", value: "abc" },
        { id: "r1", title: "cAB", value: "cab" },
        { id: "r2", title: "xyz", value: "xyz" },
        { id: "r3", title: "Dallas", value: "dallas" }
    ]
    property var chosenCity: ({ title: "City", value: "" })

    DropdownMenuProvider {
        id: provider
        anchors.fill: parent
        animated: false

        // Something of the screen drawn over the area where lists open: the
        // overlay must still be on top of it.
        Rectangle {
            id: cover
            property int presses: 0
            x: 0
            y: 120
            z: 100
            width: root.width
            height: 300
            color: "#20000000"
            MouseArea {
                anchors.fill: parent
                onPressed: cover.presses++
            }
        }

        Rectangle {
            id: menuButton
            x: 40
            y: 60
            width: 180
            height: 35
            color: "white"
            DropDownMenuItem {
                id: menuAnchor
                anchors.fill: parent
                items: root.cityRows
                maxHeight: 125
                itemSeleted: "cab"
            }
        }

        Rectangle {
            id: otherButton
            x: 260
            y: 60
            width: 150
            height: 35
            color: "white"
            DropDownMenuItem {
                id: otherAnchor
                anchors.fill: parent
                items: [{ title: "One", value: 1 }, { title: "Two", value: 2 }]
                maxHeight: 100
            }
        }

        SearchItemView {
            id: selector
            x: 460
            y: 60
            width: 200
            title: root.chosenCity
            isForcus: selectorAnchor.isForcus
            DropDownInputItem {
                id: selectorAnchor
                anchors.fill: parent
                items: root.cityRows
                maxHeight: 160
                itemSeleted: root.chosenCity.value
                onSelectedItem: item => root.chosenCity = item
            }
        }
    }

    SignalSpy { id: menuPicks; target: menuAnchor; signalName: "selectedItem" }
    SignalSpy { id: otherPicks; target: otherAnchor; signalName: "selectedItem" }
    SignalSpy { id: selectorPicks; target: selectorAnchor; signalName: "selectedItem" }

    TestCase {
        name: "Dropdown"
        when: windowShown

        readonly property var overlay: provider.overlayState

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

        function column() {
            return findNamed(provider, "dropdownColumn")
        }

        function rowAt(index) {
            const list = findNamed(provider, "dropdownList")
            list.forceLayout()
            return list.itemAtIndex(index)
        }

        function pressElsewhere() {
            mouseMove(root, 850, 560)
            mouseClick(root, 850, 560)
        }

        function openAndWait(anchorItem) {
            mouseMove(anchorItem, 10, 10)
            mouseClick(anchorItem, 10, 10)
            tryVerify(() => overlay.listShown, 3000, "the list shows one step after the click")
        }

        function init() {
            if (DropdownMenuViewModel.hasSelection)
                pressElsewhere()
            tryVerify(() => !DropdownMenuViewModel.hasSelection && !overlay.hasCurrent, 2000)
            menuPicks.clear()
            otherPicks.clear()
            selectorPicks.clear()
            cover.presses = 0
            root.chosenCity = { title: "City", value: "" }
        }

        function test_listOpensUnderItsAnchorAboveEverythingAndClosesAfterAPressElsewhere() {
            mouseMove(menuButton, 10, 10)
            mouseClick(menuButton, 10, 10)
            verify(menuAnchor.isForcus)
            // (The 0.1 s and 0.15 s delays themselves are timed on a manual
            // clock in dropdown_test.cpp.)
            tryVerify(() => overlay.listShown, 3000)
            const col = column()
            verify(col.visible)
            const at = col.mapToItem(null, 0, 0)
            const anchorAt = menuButton.mapToItem(null, 0, 0)
            compare(at.x, anchorAt.x)
            compare(at.y, anchorAt.y + menuButton.height + 1)
            compare(col.width, menuButton.width)
            compare(col.height, 125)
            // Four rows need more than the column: the panel takes all of it
            // but the 10-point strip, and its list scrolls.
            compare(findNamed(provider, "dropdownMenu").height, 125 - 10)
            // The chosen value's row is drawn as chosen.
            verify(!rowAt(0).selected)
            verify(rowAt(1).selected)
            compare(rowAt(1).color, ColorAsset.bgButtonColor)

            // The screen's cover sits under the list: a press on the list is
            // the list's.
            mouseMove(col, 20, 40)
            mousePress(col, 20, 40)
            mouseRelease(col, 20, 40)
            compare(cover.presses, 0)
            compare(menuPicks.count, 1)
            tryVerify(() => !overlay.hasCurrent, 3000)

            // Open again and press elsewhere: it closes a moment later.
            openAndWait(menuButton)
            pressElsewhere()
            tryVerify(() => !DropdownMenuViewModel.hasSelection, 3000)
            tryVerify(() => !overlay.hasCurrent, 3000)
            verify(!column().visible)
            verify(!menuAnchor.isForcus)
        }

        function test_pickReachesTheOwningAnchorOnce() {
            openAndWait(menuButton)
            // Right of the row's text (left of the scroll bar) still picks the row.
            const row = rowAt(2)
            mouseMove(row, row.width - 30, 10)
            mouseClick(row, row.width - 30, 10)
            compare(menuPicks.count, 1)
            compare(menuPicks.signalArguments[0][0].title, "xyz")
            compare(menuPicks.signalArguments[0][0].value, "xyz")
            compare(otherPicks.count, 0)
            compare(selectorPicks.count, 0)
            tryVerify(() => !overlay.hasCurrent, 3000)
            wait(200)
            compare(menuPicks.count, 1)
        }

        function test_clickingTheOpenAnchorAgainClosesAndAnotherAnchorSwitches() {
            openAndWait(menuButton)
            mouseClick(menuButton, 10, 10)
            tryVerify(() => !overlay.hasCurrent, 3000)

            openAndWait(menuButton)
            mouseMove(otherButton, 10, 10)
            mouseClick(otherButton, 10, 10)
            verify(!menuAnchor.isForcus)
            verify(otherAnchor.isForcus)
            tryVerify(() => overlay.listShown && overlay.currentId === otherAnchor.anchorId, 3000)
            const at = column().mapToItem(null, 0, 0)
            compare(at.x, otherButton.mapToItem(null, 0, 0).x)
            compare(column().height, 100)
            // Two rows fit: the panel ends under the last one, with no empty
            // band (the 5-point margin, the 12-point strip, two rows of 30).
            compare(findNamed(provider, "dropdownMenu").height, 5 + 12 + 2 * 30)
        }

        function test_searchFilterNarrowsTheRowsOfTheOpenField() {
            openAndWait(selector)
            verify(selectorAnchor.isForcus)
            verify(selectorAnchor.field.activeFocus, "opening the menu puts the caret in the field")
            compare(selectorAnchor.field.opacity, 1)
            const title = findNamed(selector, "selectorTitle")
            compare(title.opacity, 0)
            compare(findNamed(provider, "dropdownList").count, 4)
            keyClick("a")
            keyClick("B")
            compare(selectorAnchor.text, "aB")
            const list = findNamed(provider, "dropdownList")
            compare(list.count, 2)
            compare(rowAt(0).title, "Abc")
            compare(rowAt(1).title, "cAB")
            // A press on the open searchable field keeps it open.
            mouseClick(selector, 30, 10)
            wait(300)
            verify(DropdownMenuViewModel.hasSelection)
            // The pick is the shown row, and the selector shows it.
            const row = rowAt(1)
            mouseMove(row, 40, 10)
            mouseClick(row, 40, 10)
            compare(selectorPicks.count, 1)
            compare(root.chosenCity.title, "cAB")
            tryVerify(() => !overlay.hasCurrent, 3000)
            verify(!selectorAnchor.field.activeFocus)
            compare(selectorAnchor.text, "")
            compare(title.opacity, 1)
            compare(title.text, "cAB")
        }

        // Disabled (as the content under a popup is) or hidden, the anchor
        // takes its list along: nothing is drawn over what came in front.
        function test_anAnchorOutOfReachClosesItsList() {
            openAndWait(menuButton)
            menuButton.enabled = false
            tryVerify(() => !DropdownMenuViewModel.hasSelection && !overlay.hasCurrent, 3000)
            menuButton.enabled = true
            openAndWait(menuButton)
            menuButton.visible = false
            tryVerify(() => !DropdownMenuViewModel.hasSelection && !overlay.hasCurrent, 3000)
            menuButton.visible = true
            compare(menuPicks.count, 0)
        }
    }
}
