// The filter row's fields: the selector's placeholder, value and focused
// looks and its clear control; the IP field's placeholder, clear control, and
// the caret it loses on any mouse-down in the window.
import QtQuick
import QtQuick.Layouts
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 700
    height: 300

    Component {
        id: selectorView
        SearchItemView {
            width: 220
            title: ({ id: "p", title: "Country", value: "" })
        }
    }

    Component {
        id: ipCaller
        Item {
            property string ip: ""
            property alias field: ipField
            width: 260
            height: 35
            SearchInputView {
                id: ipField
                width: parent.width
                text: parent.ip
                onTextChanged: parent.ip = text
            }
        }
    }

    Component {
        id: filterRow
        RowLayout {
            width: 600
            spacing: 8
            SearchItemView { title: ({ title: "Country", value: "" }) }
            SearchItemView { title: ({ title: "State", value: "TX" }) }
            SearchInputView { }
        }
    }

    SignalSpy { id: clears; signalName: "tapClear" }

    TestCase {
        name: "SearchFields"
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

        function selector(properties) {
            const view = createTemporaryObject(selectorView, root, properties || {})
            verify(view)
            clears.clear()
            clears.target = view
            return view
        }

        function test_placeholderShowsGreyTitleAndTheDownArrow() {
            const view = selector()
            compare(view.height, 35)
            compare(findNamed(view, "selectorTitle").color, ColorAsset.colorA3A5A9)
            verify(findNamed(view, "selectorArrow").visible)
            compare(findNamed(view, "selectorArrow").rotation, 0)
            verify(!findNamed(view, "clearControl").visible)
            compare(findNamed(view, "fieldOutline").border.color, Qt.color("white"))
        }

        function test_aValueShowsTheTitleAndTheClearControl_data() {
            return [
                { tag: "text", value: "US", holds: true },
                { tag: "number", value: 42, holds: true },
                { tag: "empty text", value: "", holds: false }
            ]
        }

        function test_aValueShowsTheTitleAndTheClearControl(data) {
            const view = selector({ title: { id: "x", title: "United States", value: data.value } })
            compare(findNamed(view, "clearControl").visible, data.holds)
            compare(findNamed(view, "selectorArrow").visible, !data.holds)
            compare(findNamed(view, "selectorTitle").color,
                    data.holds ? ColorAsset.primaryColor : ColorAsset.colorA3A5A9)
        }

        function test_focusHidesTheTitleTurnsTheArrowAndAnimates() {
            const view = selector()
            const arrow = findNamed(view, "selectorArrow")
            view.isForcus = true
            compare(findNamed(view, "selectorTitle").opacity, 0)
            verify(arrow.rotation > -180, "the turn is animated")
            tryCompare(arrow, "rotation", -180)
            compare(arrow.color, ColorAsset.primaryColor)
            tryCompare(findNamed(view, "fieldOutline").border, "color", ColorAsset.bgButtonColor)
            view.isForcus = false
            compare(findNamed(view, "selectorTitle").opacity, 1)
            tryCompare(arrow, "rotation", 0)
        }

        function test_builtFocusedShowsTheFocusedLookAtOnce() {
            const view = selector({ isForcus: true })
            compare(findNamed(view, "selectorArrow").rotation, -180)
            compare(findNamed(view, "fieldOutline").border.color, ColorAsset.bgButtonColor)
        }

        function test_clearControlEmitsTapClearAndIsTenPointsSquare() {
            const view = selector({ title: { id: "x", title: "Texas", value: "TX" } })
            const control = findNamed(view, "clearControl")
            const icon = control.children[0]
            compare(icon.width, 10)
            compare(icon.height, 10)
            mouseClick(control, control.width / 2, control.height / 2)
            compare(clears.count, 1)
            compare(view.title.value, "TX", "clearing is the caller's")
        }

        function test_ipFieldPlaceholderClearAndText() {
            const caller = createTemporaryObject(ipCaller, root)
            const field = caller.field
            clears.clear()
            clears.target = field
            compare(field.height, 35)
            compare(findNamed(field, "ipPlaceholder").opacity, 1)
            verify(!findNamed(field, "clearControl").visible)
            mouseClick(field, 40, 17)
            verify(field.isForcus)
            tryCompare(findNamed(field, "fieldOutline").border, "color", ColorAsset.bgButtonColor)
            keyClick("1")
            compare(caller.ip, "1")
            compare(findNamed(field, "ipPlaceholder").opacity, 0)
            const control = findNamed(field, "clearControl")
            verify(control.visible)
            // The row lays the control out on its next polish.
            tryVerify(() => control.x > 200)
            mouseClick(control, control.width / 2, control.height / 2)
            compare(clears.count, 1)
            compare(caller.ip, "1", "the text stays until the caller empties it")
            caller.ip = ""
            compare(field.text, "")
        }

        function test_anyMouseDownInTheWindowTakesTheCaretAway() {
            const caller = createTemporaryObject(ipCaller, root)
            const field = caller.field
            mouseClick(field, 40, 17)
            verify(field.isForcus)
            mouseClick(root, 650, 250)
            verify(!field.isForcus)
            tryCompare(findNamed(field, "fieldOutline").border, "color", Qt.color("white"))
        }

        function test_fieldsFillTheirShareOfTheRowAndStay35High() {
            const row = createTemporaryObject(filterRow, root)
            waitForRendering(row)
            for (let i = 0; i < row.children.length; ++i) {
                compare(row.children[i].height, 35)
                fuzzyCompare(row.children[i].width, (600 - 16) / 3, 1)
            }
        }
    }
}
