// The forwarded-ports popup offscreen: which rows offer "Free" and copy
// icons, the copy marks, the spinner over the online mark while a row is
// tested, and the "Copied" feedback of "Copy All".
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Home

Item {
    id: root
    width: 1000
    height: 620

    Component {
        id: popupComponent
        ProxyForwardListView {}
    }

    TestCase {
        id: testCase
        name: "ProxyForwardListView"
        when: windowShown

        property var popup

        function findNamed(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findNamed(kids[i], name)
                if (found) return found
            }
            return null
        }

        function named(item, name) {
            const found = findNamed(item, name)
            verify(found, "no item named " + name)
            return found
        }

        function row(index) {
            return named(named(popup, "tableRows"), "tableRow" + index)
        }

        // The item `name` in the cell of `column` (a case name) of row `index`.
        function inCell(index, column, name) {
            return named(named(row(index), "cell_" + column), name)
        }

        function sameColor(a, b) {
            return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01 && Math.abs(a.b - b.b) < 0.01
        }

        function init() {
            forwardTest.reset()
            forwardTest.setForwardList('[{"index":60001,"address":":60001","public_ip":"10.0.0.9","city":"Rome","is_online":true},'
                                       + '{"index":60003,"address":":60003","public_ip":"10.0.0.1","city":"Oslo","is_online":false}]')
            forwardTest.setRunningPorts([60001, 60003])
            popup = createTemporaryObject(popupComponent, root)
            verify(popup)
            tryCompare(popup.viewModel, "count", 20)
            waitForRendering(popup)
        }

        function cleanup() {
            forwardTest.holdTestHost(false)
        }

        function test_freeOnlyOnUsedRows() {
            for (let i = 0; i < 5; ++i) {
                const free = inCell(i, "operate", "freeButton")
                compare(free.visible, i === 1 || i === 3, "row " + i)
            }
            compare(row(0).height, row(1).height)
        }

        function test_copyIcons() {
            for (let i = 0; i < 5; ++i) {
                compare(inCell(i, "bindIp", "bindIpCopy").visible, i === 1 || i === 3, "bind IP icon of row " + i)
                verify(inCell(i, "copy", "rowCopy").visible, "copy icon of row " + i)
            }
            const copy = inCell(3, "copy", "rowCopy")
            verify(sameColor(copy.color, ColorAsset.titleTableColor))
            mouseClick(copy)
            compare(forwardTest.clipboardText(), "127.0.0.1:60003")
            tryVerify(() => sameColor(inCell(3, "copy", "rowCopy").color, ColorAsset.bgButtonColor))

            mouseClick(inCell(1, "bindIp", "bindIpCopy"))
            compare(forwardTest.clipboardText(), "10.0.0.9")
            tryVerify(() => sameColor(inCell(1, "bindIp", "bindIpCopy").color, ColorAsset.bgButtonColor))
            tryVerify(() => sameColor(inCell(3, "copy", "rowCopy").color, ColorAsset.titleTableColor))
        }

        function test_spinnerOverOnlineMark() {
            verify(inCell(1, "online", "onlineMark").visible)
            forwardTest.setTestHostResult(60001, true)
            forwardTest.setTestHostResult(60003, false)
            forwardTest.holdTestHost(true)
            mouseClick(named(popup, "testButton"))
            verify(popup.viewModel.isTesting)
            compare(named(popup, "testButton").text, "")
            tryVerify(() => inCell(1, "online", "testSpinner").visible)
            verify(!inCell(1, "online", "onlineMark").visible)
            verify(!inCell(0, "online", "testSpinner").visible)
            // The row's spinner is the kit's: 20 wide, and it turns while shown.
            const spinner = inCell(1, "online", "testSpinner")
            compare(spinner.size, 20)
            verify(spinner.isLoading)
            tryVerify(() => spinner.children[0].rotation > 0, 2000)
            forwardTest.holdTestHost(false)
            tryVerify(() => popup.viewModel.isTestDone, 5000)
            tryVerify(() => inCell(1, "online", "onlineMark").visible)
            verify(!inCell(1, "online", "testSpinner").visible)
            verify(!inCell(3, "online", "onlineMark").visible)
            tryCompare(named(popup, "testProgress"), "progress", 3)
            tryVerify(() => !popup.viewModel.isTestDone, 5000)
            compare(named(popup, "testButton").text, "Test")
        }

        function test_copyAllShowsCopied() {
            const button = named(popup, "copyAllButton")
            compare(button.text, "Copy All")
            mouseClick(button)
            compare(button.text, "Copied")
            verify(sameColor(button.bgColor, ColorAsset.successColor))
            compare(forwardTest.clipboardText(), "127.0.0.1:60001\n127.0.0.1:60003\n")
            tryCompare(button, "text", "Copy All", 5000)
        }

        // The header cell whose title is `title`.
        function headerCell(title) {
            const header = named(popup, "tableHeader")
            let found = null
            const visit = item => {
                if (found || !item) return
                if (item.title === title && item.tapSort !== undefined) found = item
                for (let i = 0; i < (item.children || []).length; ++i) visit(item.children[i])
            }
            visit(header)
            verify(found, "no header cell " + title)
            return found
        }

        function test_sortHeader() {
            // The Port column's header: one tap sorts ascending, a second
            // descending, a third gives the range's order back.
            const port = headerCell("Port")
            mouseClick(port)
            compare(popup.viewModel.sortState, SortState.Up)
            compare(popup.viewModel.sortIndex, 1)
            compare(popup.viewModel.item(0).port, "60000")
            mouseClick(port)
            compare(popup.viewModel.sortState, SortState.Down)
            compare(popup.viewModel.item(0).port, "60019")
            compare(row(0).children.length > 0, true)
            mouseClick(port)
            compare(popup.viewModel.sortState, SortState.None)
            compare(popup.viewModel.item(0).port, "60000")
            compare(popup.viewModel.item(19).port, "60019")
            // A tap on a column that sorts nothing leaves the order alone.
            mouseClick(headerCell("Online"))
            compare(popup.viewModel.item(0).port, "60000")
        }

        // Only for render_forward_list.sh: the popup mid-test, one row copied.
        function test_render() {
            const path = forwardTest.renderPath()
            if (path === "") skip("no picture asked for")
            forwardTest.holdTestHost(true)
            popup.viewModel.copyAddress(1)
            mouseClick(named(popup, "testButton"))
            tryVerify(() => inCell(1, "online", "testSpinner").visible)
            wait(300)
            let saved = false
            popup.grabToImage(result => { saved = result.saveToFile(path) })
            tryVerify(() => saved, 5000)
        }
    }
}
