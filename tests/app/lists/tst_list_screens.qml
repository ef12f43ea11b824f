// A list screen offscreen over a real list with rows: the star group of the
// favourites and of a Today row with its refund button, the sort marks in
// the header, the loading overlay's minimum time and a right click opening
// the port menu at the pointer.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Lists
import Zantaro.Shell

Item {
    id: root
    width: 1100
    height: 700

    readonly property real now: 1800000000

    Component {
        id: screenComponent
        DropdownMenuProvider {
            anchors.fill: parent
            property alias screen: screen
            ListScreen {
                id: screen
                anchors.fill: parent
            }
        }
    }

    SignalSpy { id: favoriteSpy; signalName: "tapFavorite" }
    SignalSpy { id: editSpy; signalName: "tapEdit" }
    SignalSpy { id: refundSpy; signalName: "tapRefund" }

    TestCase {
        id: testCase
        name: "ListScreen"
        when: windowShown

        property var provider
        property var screen
        property var list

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

        function sameColor(a, b) {
            return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01 && Math.abs(a.b - b.b) < 0.01
        }

        // The screen over a new list of `kind` with `rows`.
        function show(kind, rows, settings) {
            listsTest.resetStates()
            listsTest.setRefundClock(root.now)
            list = listsTest.makeList(kind)
            listsTest.setRows(list, rows)
            provider = createTemporaryObject(screenComponent, root)
            screen = provider.screen
            for (const key in settings) screen[key] = settings[key]
            screen.viewModel = list
            favoriteSpy.target = screen
            editSpy.target = screen
            refundSpy.target = screen
            favoriteSpy.clear(); editSpy.clear(); refundSpy.clear()
            waitForRendering(screen)
            screen.table.listView.forceLayout()
        }

        function row(index) {
            const item = screen.table.listView.itemAtIndex(index)
            verify(item, "no row " + index)
            return item
        }

        // The star group of a row: its shown children, leading to trailing.
        function starGroup(index) {
            const group = findNamed(row(index), "starGroup")
            verify(group, "no star group")
            const shown = []
            for (let i = 0; i < group.children.length; ++i)
                if (group.children[i].visible) shown.push(group.children[i].objectName)
            return { group: group, shown: shown }
        }

        function test_favouritesShowSpaceNoteAndStarAndReportTheirClicks() {
            show("favorite", [{ id: "f1", ip: "10.0.0.1", isFavorite: true, note: "work" }], { isShowEdit: true })
            const star = starGroup(0)
            compare(star.shown, ["starSpacer", "editIcon", "star"])
            compare(findNamed(star.group, "star").source.toString().indexOf("ic_favorite_active") >= 0, true)
            mouseClick(findNamed(star.group, "editIcon"))
            mouseClick(findNamed(star.group, "star"))
            compare(editSpy.count, 1)
            compare(editSpy.signalArguments[0][0], 0)
            compare(favoriteSpy.count, 1)
            compare(refundSpy.count, 0)
        }

        function test_aFreshTodayRowOffersItsRefundAfterTheStar() {
            show("today", [{ id: "t1", ip: "10.0.0.2", plan: 1, createdAt: root.now - 10 },
                           { id: "t2", ip: "10.0.0.3", plan: 1, createdAt: root.now - 60 }], { isTodayList: true })
            compare(starGroup(0).shown, ["starSpacer", "star", "refundButton"])
            compare(starGroup(1).shown, ["starSpacer", "star"], "a minute after issue")
            verify(findNamed(starGroup(1).group, "star").source.toString().indexOf("ic_favorite.svg") >= 0)

            const button = findNamed(starGroup(0).group, "refundButton")
            GlobalAppStates.isRefund = true
            mouseClick(button)
            compare(refundSpy.count, 0, "another refund runs")
            GlobalAppStates.isRefund = false

            // The screen's refund action stands in for the request here.
            screen.tapRefund.connect(() => { GlobalAppStates.isRefund = true })
            mouseClick(button)
            compare(refundSpy.count, 1)
            compare(refundSpy.signalArguments[0][0], 0)
            verify(sameColor(findNamed(button, "refundRing").color, Qt.rgba(38 / 255, 126 / 255, 236 / 255, 1)))
            AppEvents.post("onRefundDone", { proxyId: "t2" })
            verify(button.visible, "another proxy's result")
            AppEvents.post("onRefundDone", { proxyId: "t1" })
            verify(!button.visible)
            GlobalAppStates.isRefund = false
        }

        function test_theRefundButtonAndItsRingSurviveATableReset() {
            const rows = [{ id: "t1", ip: "10.0.0.2", plan: 1, createdAt: root.now - 10 },
                          { id: "t2", ip: "10.0.0.3", plan: 1, createdAt: root.now - 20 }]
            show("today", rows, { isTodayList: true })
            screen.tapRefund.connect(() => { GlobalAppStates.isRefund = true })
            mouseClick(findNamed(starGroup(0).group, "refundButton"))
            compare(refundSpy.count, 1)
            // Later than the refund window, the rows come again: the cells
            // are made anew, for the same proxies.
            listsTest.setRefundClock(root.now + 120)
            listsTest.setRows(list, rows)
            waitForRendering(screen)
            screen.table.listView.forceLayout()
            const button = findNamed(starGroup(0).group, "refundButton")
            verify(button.visible, "the refund running lost its button")
            verify(button.refund.isShowRefundProcess, "the ring stopped")
            compare(starGroup(1).shown, ["starSpacer", "star", "refundButton"], "the offer shown went")
            AppEvents.post("onRefundDone", { proxyId: "t1" })
            GlobalAppStates.isRefund = false
            listsTest.setRows(list, rows)
            waitForRendering(screen)
            compare(starGroup(0).shown, ["starSpacer", "star"], "a proxy refunded offers it again")
        }

        function test_headerMarksFollowTheSortCycle() {
            show("today", [{ id: "a", ip: "10.0.0.9", ping: 30 }, { id: "b", ip: "10.0.0.1", ping: 10 }], {})
            const header = findNamed(screen.table, "tableHeader")
            const cells = []
            const collect = item => {
                if (item.hasOwnProperty("isHidenSort") && item.hasOwnProperty("sortState")) cells.push(item)
                for (let i = 0; i < item.children.length; ++i) collect(item.children[i])
            }
            collect(header)
            const ping = cells.find(cell => cell.title === "Ping")
            const ip = cells.find(cell => cell.title !== "Ping" && !cell.isHidenSort)
            verify(ping && ip)
            const up = cell => findNamed(cell, "sortUp").color
            const down = cell => findNamed(cell, "sortDown").color
            const states = [[ColorAsset.primaryColor, ColorAsset.colorA3A5A9],
                            [ColorAsset.colorA3A5A9, ColorAsset.primaryColor],
                            [ColorAsset.colorA3A5A9, ColorAsset.colorA3A5A9]]
            for (let i = 0; i < 3; ++i) {
                mouseClick(ping)
                verify(sameColor(up(ping), states[i][0]), "up after tap " + (i + 1))
                verify(sameColor(down(ping), states[i][1]), "down after tap " + (i + 1))
            }
            mouseClick(ping)
            mouseClick(ip)
            verify(sameColor(up(ip), ColorAsset.primaryColor))
            verify(sameColor(up(ping), ColorAsset.colorA3A5A9) && sameColor(down(ping), ColorAsset.colorA3A5A9))
        }

        // (The Proxy list's reply lowers both flags: no minimum there.)
        function test_theOverlayStaysAtLeastASecondAndThenFades() {
            show("today", [{ id: "a", ip: "10.0.0.1" }], {})
            const overlay = findNamed(screen, "listLoadingOverlay")
            compare(overlay.visible, false)
            let started = Date.now()
            let lowered = -1
            let raised = false
            const watch = () => {
                if (list.showLoadingView) raised = true
                else if (raised && lowered < 0) lowered = Date.now()
            }
            list.loadingChanged.connect(watch)
            mouseClick(findNamed(screen, "searchButton"))
            verify(list.isLoading || list.showLoadingView)
            // The closed service port answers at once; the overlay stays.
            tryVerify(() => !list.isLoading, 10000)
            tryVerify(() => overlay.opacity === 1 || lowered >= 0, 5000)
            tryVerify(() => lowered >= 0, 10000)
            verify(lowered - started >= 900, "lowered after " + (lowered - started) + " ms")
            tryVerify(() => !overlay.visible, 5000)
            list.loadingChanged.disconnect(watch)
        }

        // The Proxy list waits 20 s for a page; then the logo's time-out
        // ends the loading state, the overlay with it.
        function test_theProxyListsLogoTimeOutEndsItsLoading() {
            show("proxyList", [{ id: "a", ip: "10.0.0.1" }], { screenKind: ListScreenController.ProxyList })
            const logo = findNamed(screen, "listLoadingLogo")
            compare(logo.timmerTimeOut.duration, 20)
            // No turn of the event loop until the checks: the reply cannot come between.
            list.fetchList()
            verify(list.isLoading && list.showLoadingView)
            verify(logo.timmerTimeOut.armed, "the time-out counts while the page loads")
            logo.timeOut()
            verify(!list.isLoading, "still loading after the time-out")
            verify(!list.showLoadingView, "the overlay stays after the time-out")
        }

        function test_aRightClickOpensThePortMenuAtThePointer() {
            show("proxyList", [{ id: "a", ip: "10.0.0.1" }, { id: "b", ip: "10.0.0.2" }], {})
            const target = row(1)
            mouseClick(target, 200, 12, Qt.RightButton)
            tryVerify(() => list.isShowPopupSelect, 2000)
            compare(list.selectedItem.id, "b")
            const point = target.mapToItem(null, 200, 12)
            fuzzyCompare(list.positionClick.x, point.x, 1)
            fuzzyCompare(list.positionClick.y, point.y, 1)
            const menu = screen.contentMenu
            tryVerify(() => menu.isPresent, 2000)
            const overlay = findNamed(root.Window.window.contentItem, "contentMenu")
            verify(overlay)
            fuzzyCompare(menu.position.x, point.x, 1)
            fuzzyCompare(menu.position.y, point.y, 1)
        }
    }
}
