// The on/off switch: size, knob positions, colours, clicks through the binding.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 300
    height: 200

    Component {
        id: toggleComponent
        CustomToggle {}
    }

    // A caller that owns the state and counts taps, noting the state each tap saw.
    Component {
        id: caller
        Item {
            property bool enabledSetting: false
            property var seenAtTap: []
            property alias toggle: toggle
            CustomToggle {
                id: toggle
                isOn: parent.enabledSetting
                onIsOnChanged: parent.enabledSetting = isOn
                onTapToggle: parent.seenAtTap.push(isOn)
            }
        }
    }

    TestCase {
        name: "CustomToggle"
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

        function test_screensConfigurationLook() {
            const toggle = createTemporaryObject(toggleComponent, root)
            compare(toggle.width, 30)
            compare(toggle.height, 16)
            const track = findNamed(toggle, "track")
            const knob = findNamed(toggle, "knob")
            compare(track.radius, 8)
            compare(track.color, ColorAsset.toggleDisableColor)
            compare(knob.width, 12)
            compare(knob.height, 12)
            compare(knob.radius, 6)
            compare(knob.color, "#ffffff")
            // A change made elsewhere shows at once, without animation.
            toggle.isOn = true
            compare(track.color, ColorAsset.bgButtonColor)
            compare(knob.x, 16)
        }

        function test_knobPositions_data() {
            return [
                { tag: "30 wide off", width: 30, isOn: false, x: 2 },
                { tag: "30 wide on ends 2 from the trailing edge", width: 30, isOn: true, x: 16 },
                { tag: "40 wide off", width: 40, isOn: false, x: 2 },
                { tag: "40 wide on stops 7 short", width: 40, isOn: true, x: 21 }
            ]
        }

        function test_knobPositions(data) {
            const toggle = createTemporaryObject(toggleComponent, root, { width: data.width, isOn: data.isOn })
            const knob = findNamed(toggle, "knob")
            // A change made by the caller is shown at once, without animation.
            compare(knob.x, data.x)
            compare(knob.y, 2)
            compare(toggle.height - knob.y - knob.height, 2)
        }

        function test_onlyLeadingAndTopInsetsPlaceTheKnob() {
            const toggle = createTemporaryObject(toggleComponent, root, {
                width: 40, height: 20, leftPadding: 4, topPadding: 3, rightPadding: 9, bottomPadding: 9,
                isOn: true
            })
            const knob = findNamed(toggle, "knob")
            compare(knob.x, 4 + (40 - 4) * 0.5)
            compare(knob.y, 3)
        }

        function test_clickFlipsTheBindingThenCallsBack() {
            const owner = createTemporaryObject(caller, root)
            const knob = findNamed(owner.toggle, "knob")
            mouseClick(owner.toggle)
            compare(owner.enabledSetting, true)
            compare(owner.seenAtTap, [true])
            // The slide is animated and ends on the on position.
            verify(knob.x < 16)
            tryCompare(knob, "x", 16)
            mouseClick(owner.toggle, 1, 1)
            compare(owner.enabledSetting, false)
            compare(owner.seenAtTap, [true, false])
            tryCompare(knob, "x", 2)
        }

        // A click on the switch's label flips it as a click on it does: once,
        // with the slide, through the caller's binding.
        function test_flipIsAClickOnTheLabel() {
            const owner = createTemporaryObject(caller, root)
            const knob = findNamed(owner.toggle, "knob")
            owner.toggle.flip()
            compare(owner.enabledSetting, true)
            compare(owner.seenAtTap, [true])
            verify(knob.x < 16)
            tryCompare(knob, "x", 16)
            owner.enabledSetting = false
            compare(owner.toggle.isOn, false)
            owner.toggle.enabled = false
            owner.toggle.flip()
            compare(owner.toggle.isOn, false)
            compare(owner.seenAtTap, [true])
        }

        function test_callerChangeStillReachesTheToggleAfterClicks() {
            const owner = createTemporaryObject(caller, root)
            mouseClick(owner.toggle)
            compare(owner.toggle.isOn, true)
            owner.enabledSetting = false
            compare(owner.toggle.isOn, false)
        }

        function test_withoutCallbackTheClickStillFlips() {
            const toggle = createTemporaryObject(toggleComponent, root)
            mouseClick(toggle)
            compare(toggle.isOn, true)
            mouseClick(toggle)
            compare(toggle.isOn, false)
        }

        function test_knobColoursFollowTheState() {
            const toggle = createTemporaryObject(toggleComponent, root, {
                tintSelected: "#ff0000", tintDisable: "#00ff00", selectedColor: "#0000ff", disableColor: "#777777"
            })
            const knob = findNamed(toggle, "knob")
            const track = findNamed(toggle, "track")
            compare(knob.color, "#00ff00")
            compare(track.color, "#777777")
            toggle.isOn = true
            compare(knob.color, "#ff0000")
            compare(track.color, "#0000ff")
        }
    }
}
