// The paging carousel under a real drag: a drag turns one page, the dots
// follow, both ends wrap, a short drag does nothing, and taps on a page
// still reach it.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: carousel
        PagingView {
            id: view
            property int taps: 0
            width: 300
            height: 200
            maxIndex: 2
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    objectName: "page" + index
                    color: ["#3461ff", "#33b98c", "#f46f1e"][index]
                    MouseArea {
                        anchors.fill: parent
                        onClicked: view.taps++
                    }
                }
            }
        }
    }

    Component {
        id: boundCarousel
        Item {
            id: host
            property int page: 0
            property alias view: bound
            width: 300
            height: 200
            PagingView {
                id: bound
                anchors.fill: parent
                maxIndex: 2
                index: host.page
                Repeater {
                    model: 3
                    Rectangle { color: "#3461ff" }
                }
            }
        }
    }

    Component {
        id: onePage
        PagingView {
            width: 300
            height: 200
            maxIndex: 0
            Rectangle { color: "#3461ff" }
        }
    }

    Component {
        id: dots
        PageControl {}
    }

    TestCase {
        name: "PagingView"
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

        // A slow drag by `dx` across the page area, in steps.
        function dragBy(view, dx) {
            const area = findNamed(view, "pageArea")
            const y = area.height / 2
            const x0 = area.width / 2
            mousePress(area, x0, y)
            const steps = 12
            for (let i = 1; i <= steps; ++i)
                mouseMove(area, x0 + dx * i / steps, y, 16)
            // Hold still before letting go, so no flick carries it on.
            wait(120)
            mouseMove(area, x0 + dx, y, 16)
            mouseRelease(area, x0 + dx, y, Qt.LeftButton, Qt.NoModifier, 16)
        }

        function currentDot(view) {
            const control = findNamed(view, "pageControl")
            for (let i = 0; i <= view.maxIndex; ++i) {
                const dot = findNamed(control, "dot" + i)
                if (dot.width === 18)
                    return i
            }
            return -1
        }

        function test_pagesFillTheArea() {
            const view = createTemporaryObject(carousel, root)
            const page = findNamed(view, "page1")
            compare(page.width, view.pageWidth)
            compare(page.height, view.pageHeight)
            compare(view.pageWidth, 300)
            verify(page.clip)
        }

        function test_aDragTurnsOnePageAndTheDotsFollow() {
            const view = createTemporaryObject(carousel, root)
            const row = findNamed(view, "pageRow")
            compare(currentDot(view), 0)
            dragBy(view, -180)
            compare(view.index, 1)
            compare(currentDot(view), 1)
            verify(!view.dragging)
            tryCompare(row, "x", -300, 2000)
            dragBy(view, 180)
            compare(view.index, 0)
            compare(currentDot(view), 0)
            tryCompare(row, "x", 0, 2000)
        }

        function test_bothEndsWrap() {
            const view = createTemporaryObject(carousel, root)
            dragBy(view, 180)
            compare(view.index, 2)
            compare(currentDot(view), 2)
            dragBy(view, -180)
            compare(view.index, 0)
        }

        function test_theRowFollowsTheFingerWithinTheEnds() {
            const view = createTemporaryObject(carousel, root)
            const area = findNamed(view, "pageArea")
            const row = findNamed(view, "pageRow")
            mousePress(area, 150, 100)
            for (let i = 1; i <= 10; ++i)
                mouseMove(area, 150 - 8 * i, 100, 16)
            verify(view.dragging)
            compare(row.x, -80)
            // Past the first page to the right the row stays put.
            for (let i = 1; i <= 10; ++i)
                mouseMove(area, 70 + 20 * i, 100, 16)
            compare(row.x, 0)
            mouseRelease(area, 270, 100)
        }

        function test_aQuickFlickTurnsAPageAndOnlyOne() {
            const view = createTemporaryObject(carousel, root)
            const area = findNamed(view, "pageArea")
            mousePress(area, 200, 100)
            for (let i = 1; i <= 6; ++i)
                mouseMove(area, 200 - 12 * i, 100, 10)
            mouseRelease(area, 128, 100, Qt.LeftButton, Qt.NoModifier, 10)
            compare(view.index, 1)
        }

        function test_aDragShorterThanTenPointsDoesNothing() {
            const view = createTemporaryObject(carousel, root)
            const area = findNamed(view, "pageArea")
            mousePress(area, 150, 100)
            mouseMove(area, 146, 100, 16)
            mouseMove(area, 142, 100, 16)
            verify(!view.dragging)
            mouseRelease(area, 142, 100)
            compare(view.index, 0)
        }

        function test_tapsStillReachThePage() {
            const view = createTemporaryObject(carousel, root)
            mouseClick(findNamed(view, "pageArea"), 150, 100)
            compare(view.taps, 1)
            dragBy(view, -180)
            compare(view.taps, 1, "a drag is not a tap")
        }

        function test_theCallerMovesThePage() {
            const view = createTemporaryObject(carousel, root)
            const row = findNamed(view, "pageRow")
            view.index = 2
            compare(currentDot(view), 2)
            verify(row.x > -600, "the row slides")
            tryCompare(row, "x", -600, 2000)
        }

        function test_aSwipeKeepsTheCallersBinding() {
            const host = createTemporaryObject(boundCarousel, root)
            const view = host.view
            let turns = 0
            view.indexChanged.connect(() => turns++)
            dragBy(view, -180)
            compare(view.index, 1, "the swipe turned the page")
            compare(turns, 1, "and the caller heard it")
            // The caller's source moves on (a timer, a model): the page follows.
            host.page = 2
            compare(view.index, 2)
            compare(currentDot(view), 2)
            host.page = 0
            compare(view.index, 0)
        }

        function test_onePageHasNoDotsAndStays() {
            const view = createTemporaryObject(onePage, root)
            verify(findNamed(view, "pageControl") === null)
            const spacer = findNamed(view, "dotsSpacer")
            compare(spacer.height, 12)
            dragBy(view, -180)
            compare(view.index, 0)
            dragBy(view, 180)
            compare(view.index, 0)
        }
    }

    TestCase {
        name: "PageControl"
        when: windowShown

        function test_theCurrentPageIsAPill() {
            const control = createTemporaryObject(dots, root, { index: 1, maxIndex: 3 })
            const found = []
            for (let i = 0; i <= 3; ++i) {
                const dot = control.children[0].children[i]
                found.push({ x: dot.x, width: dot.width, height: dot.height })
            }
            compare(found, [
                { x: 0, width: 6, height: 6 },
                { x: 14, width: 18, height: 6 },
                { x: 40, width: 6, height: 6 },
                { x: 54, width: 6, height: 6 }
            ])
            compare(control.width, 60 + 24)
            compare(control.height, 6 + 24)
            compare(control.children[0].children[1].color, Qt.rgba(38 / 255, 126 / 255, 236 / 255, 1))
            compare(control.children[0].children[0].color, Qt.rgba(212 / 255, 221 / 255, 225 / 255, 1))
        }
    }
}
