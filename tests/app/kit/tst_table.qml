// The sortable table in a window: header taps sort inside the view model and
// report the new state, the sorted column's marks, hover and selection looks
// with their separators, left and right clicks reaching the view model with
// the row and the window point, the trailing strip left to the row's own
// controls, rows taken out in a burst, and the empty state.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.KitTest

Item {
    id: root
    width: 1060
    height: 640

    readonly property var keys: ["ip", "country", "city", "ping", "note"]

    DemoProxyTable { id: proxies }
    DemoProxyTable { id: nothing }

    Component {
        id: cell
        Text {
            property var column
            property var row
            property int rowIndex
            text: row ? String(row[root.keys[column.column]]) : ""
            font: MyFont.font(MyFont.Regular, 14)
            color: ColorAsset.primaryColor
            elide: Text.ElideRight
        }
    }

    GTableView {
        id: table
        x: 20
        y: 10
        width: 1020
        height: 600
        viewModel: proxies
        isEnableRightClick: true
        rowItemBuilder: cell
    }

    Component {
        id: emptyTable
        GTableView {
            width: 1020
            height: 500
            viewModel: nothing
            rowItemBuilder: cell
        }
    }

    SignalSpy { id: sorts; target: table; signalName: "actionSort" }
    SignalSpy { id: rightClicks; target: proxies; signalName: "rightClicked" }
    SignalSpy { id: leftClicks; target: proxies; signalName: "clicked" }

    TestCase {
        name: "Table"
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

        function headerCell(index) {
            return findNamed(table, "tableHeader").children[0].children[index]
        }

        function row(index) {
            table.listView.forceLayout()
            return table.listView.itemAtIndex(index)
        }

        function init() {
            table.isEnableRightClick = true
            proxies.fillSample(8)
            sorts.clear()
            rightClicks.clear()
            leftClicks.clear()
            mouseMove(root, 5, 635)
            waitForRendering(table)
        }

        function test_headerCellsTakeTheirShareOfTheWidth() {
            // (1020 - 20) x share
            compare(headerCell(0).width, 220)
            compare(headerCell(1).width, 200)
            compare(headerCell(3).width, 130)
            compare(headerCell(0).height, 38)
            compare(headerCell(0).mapToItem(table, 0, 0).x, 20)
            verify(!findNamed(headerCell(4), "sortMarks").visible, "the note column shows no marks")
        }

        function test_headerTapsSortAndReportTheStateAfterTheTap() {
            const ping = headerCell(3)
            mouseClick(ping, 10, 19)
            compare(sorts.count, 1)
            compare(sorts.signalArguments[0][0], DemoProxyTable.Ping)
            compare(sorts.signalArguments[0][1], SortState.Up)
            compare(proxies.sortState, SortState.Up)
            // The rows are sorted inside the model, ascending by ping.
            let last = -1
            for (let i = 0; i < 8; ++i) {
                const ping = proxies.item(i).ping
                verify(ping >= last)
                last = ping
            }
            compare(row(0).row.ping, proxies.item(0).ping)
            verify(ping.isElementSort)
            verify(!headerCell(0).isElementSort)
            compare(findNamed(ping, "sortUp").color, ColorAsset.primaryColor)
            compare(findNamed(ping, "sortDown").color, ColorAsset.colorA3A5A9)

            mouseClick(ping, 10, 19)
            compare(sorts.signalArguments[1][1], SortState.Down)
            compare(findNamed(ping, "sortDown").color, ColorAsset.primaryColor)
            mouseClick(ping, 10, 19)
            compare(sorts.signalArguments[2][1], SortState.None)
            verify(ping.isElementSort, "the column stays the sorted one")
            compare(findNamed(ping, "sortUp").color, ColorAsset.colorA3A5A9)

            // Another column restarts at up; a column without marks still sorts.
            mouseClick(headerCell(4), 10, 19)
            compare(sorts.count, 4)
            compare(sorts.signalArguments[3][0], DemoProxyTable.Note)
            compare(sorts.signalArguments[3][1], SortState.Up)
            verify(!ping.isElementSort)
        }

        function test_rightClickGivesTheRowAndTheWindowPoint() {
            const target = row(5)
            mouseClick(target, 300, 12, Qt.RightButton)
            compare(rightClicks.count, 1)
            compare(rightClicks.signalArguments[0][0], 5)
            const expected = target.mapToItem(null, 300, 12)
            compare(rightClicks.signalArguments[0][1], expected.x)
            compare(rightClicks.signalArguments[0][2], expected.y)
            compare(leftClicks.count, 0)
        }

        function test_leftClickSelectsTheRowAndHidesItsSeparators() {
            mouseClick(row(2), 300, 12)
            compare(leftClicks.count, 1)
            compare(proxies.selectedRow, 2)
            compare(findNamed(row(2), "rowBody").color, ColorAsset.bgSelectProxyColor)
            compare(findNamed(row(2), "separator").opacity, 0)
            compare(findNamed(row(3), "separator").opacity, 0)
            compare(findNamed(row(4), "separator").opacity, 1)
            compare(findNamed(row(0), "separator").opacity, 0)
            compare(findNamed(row(1), "separator").opacity, 1)
            compare(findNamed(row(1), "rowBody").color, Qt.color("white"))
        }

        function test_hoverHighlightsTheRowAndHidesTheSeparatorsAroundIt() {
            mouseMove(row(3), 300, 12)
            tryVerify(() => table.isHover && table.indexHover === 3)
            compare(findNamed(row(3), "rowBody").color, ColorAsset.bgSelectProxyColor)
            compare(findNamed(row(3), "separator").opacity, 0)
            compare(findNamed(row(4), "separator").opacity, 0)
            compare(findNamed(row(5), "separator").opacity, 1)
            mouseMove(row(4), 300, 12)
            tryVerify(() => table.indexHover === 4 && table.isHover)
            compare(findNamed(row(3), "rowBody").color, Qt.color("white"))
            // Rows rebuilt under the pointer keep no stale hover.
            proxies.fillSample(8)
            verify(!table.isHover)
        }

        function test_rowsTakenOutLeaveTheRowsBelowShowingTheirOwnValuesOnRowsTheViewHad() {
            proxies.fillSample(60)
            waitForRendering(table)
            const built = []
            for (let i = 0; i < 60; ++i) {
                const item = table.listView.itemAtIndex(i)
                if (item)
                    built.push(item)
            }
            // A screenful and more leaves in one frame: the rows that move
            // into view are drawn on rows the view already had, not built
            // anew (a row is many items; a screenful built at once holds the
            // interface thread past a frame).
            proxies.removeRows(2, 20)
            compare(proxies.count, 40)
            waitForRendering(table)
            let shown = 0
            for (let i = 0; i < 40; ++i) {
                const item = row(i)
                if (!item || !item.visible || item.y + item.height < table.listView.contentY
                        || item.y > table.listView.contentY + table.listView.height)
                    continue
                ++shown
                verify(built.indexOf(item) >= 0, "row " + i + " was built anew")
                compare(item.index, i)
                compare(item.row.ip, proxies.item(i).ip)
                const cells = []
                const children = findNamed(item, "rowBody").children[0].children
                for (let c = 0; c < children.length; ++c) {
                    if (children[c].sourceComponent !== undefined)
                        cells.push(children[c].item)
                }
                compare(cells.length, 5)
                compare(cells[0].text, proxies.item(i).ip)
                compare(cells[2].text, proxies.item(i).city)
            }
            verify(shown >= 10, "only " + shown + " rows show")
        }

        function test_theTrailingStripIsLeftToTheRowsOwnControls() {
            const catcher = findNamed(row(1), "rowClickCatcher")
            compare(row(1).width - catcher.width, 65)
            mouseClick(row(1), row(1).width - 30, 12, Qt.RightButton)
            compare(rightClicks.count, 0)
        }

        function test_withoutRightClicksRowClicksReachNothing() {
            table.isEnableRightClick = false
            mouseClick(row(5), 300, 12, Qt.RightButton)
            mouseClick(row(5), 300, 12)
            compare(rightClicks.count, 0)
            compare(leftClicks.count, 0)
        }

        function test_noRowsShowsTheHeaderAndTheEmptyState() {
            const empty = createTemporaryObject(emptyTable, root)
            waitForRendering(empty)
            verify(findNamed(empty, "tableHeader").visible)
            const state = findNamed(empty, "emptyState")
            verify(state.visible)
            verify(!findNamed(empty, "tableRows").visible)
            compare(findNamed(empty, "emptyTitle").text, "No results")
            compare(findNamed(empty, "emptyDesc").text, "No proxies matching the search results found")
            compare(findNamed(empty, "emptyTitle").color, ColorAsset.primaryColor)
            compare(findNamed(empty, "emptyDesc").color, ColorAsset.titleTableColor)
            compare(findNamed(empty, "emptyImage").status, Image.Ready)
            // Rows arriving replace it.
            nothing.fillSample(2)
            verify(!state.visible)
            verify(findNamed(empty, "tableRows").visible)
            nothing.setRows([])
            verify(state.visible)
        }
    }
}
