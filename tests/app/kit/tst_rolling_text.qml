// The rolling number's wheels on screen: one cell per position, each strip
// offset to its digit, rolling after the wait. The wait is scaled to 50 ms.
import QtQuick
import QtTest
import Zantaro.Kit

Rectangle {
    id: root
    width: 300
    height: 100
    color: "#3461ff"

    Component {
        id: counter
        RollingText {
            settleDelay: 50
        }
    }

    TestCase {
        name: "RollingText"
        when: windowShown

        function wheels(view) {
            for (let i = 0; i < view.children.length; ++i)
                if (view.children[i].objectName === "wheels")
                    return view.children[i]
            return null
        }

        function stripOf(cell) {
            return cell.children[0]
        }

        function test_rollsFromZerosToTheValue() {
            const view = createTemporaryObject(counter, root, { value: 1234 })
            compare(view.shown, "0000")
            const list = wheels(view)
            compare(list.count, 4)
            verify(view.cellWidth > 0 && view.cellHeight > 0)
            compare(view.width, 4 * view.cellWidth)
            tryCompare(view, "shown", "1234", 2000)
            // Every strip comes to rest with its digit in the window.
            const cell = list.itemAtIndex(3)
            tryCompare(stripOf(cell), "y", -4 * view.cellHeight, 4000)
            compare(stripOf(list.itemAtIndex(0)).y, -1 * view.cellHeight)
            verify(cell.clip)
        }

        function test_aNarrowerNumberKeepsItsLeadingZeros() {
            const view = createTemporaryObject(counter, root, { value: 1234 })
            tryCompare(view, "shown", "1234", 2000)
            view.value = 56
            compare(view.shown, "1234", "a change waits")
            tryCompare(view, "shown", "0056", 2000)
            compare(wheels(view).count, 4)
        }

        function test_theDigitsAreWhite() {
            const view = createTemporaryObject(counter, root, { value: 7 })
            const strip = stripOf(wheels(view).itemAtIndex(0))
            compare(strip.children[3].text, "3")
            compare(strip.children[3].color, "#ffffff")
            compare(strip.children[3].font.family, "Lexend Deca")
        }
    }
}
