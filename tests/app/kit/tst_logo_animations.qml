// The loading logo fills, holds, signals done and time-out, and drains, and
// draws nothing while hidden; the pulsing logo shows its dot and pulsing ring
// while its flag is set. Times are scaled down (fill 0.2 s, done 0.2 s,
// time-out 0.6 s) to keep the run short. A loaded machine may hold the test
// back for longer than that: the cases wait for what the logo does, and
// measure times on the clock, rather than count on the loop turning on time.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: loadingLogo
        LogoLoadingAnimationView {
            property int doneCount: 0
            property int timeOutCount: 0
            property var doneAt: []
            property var timeOutAt: []
            property real peak: 0
            // When the fill first reached the top.
            property real fullAt: 0
            onNumberChanged: {
                peak = Math.max(peak, number)
                if (number === 1 && fullAt === 0) fullAt = Date.now()
            }
            duration: 0.2
            timer: DelayTimer { duration: 0.2 }
            timmerTimeOut: DelayTimer { duration: 0.6 }
            onDone: { doneCount++; doneAt.push(Date.now()) }
            onTimeOut: { timeOutCount++; timeOutAt.push(Date.now()) }
        }
    }

    Component {
        id: silentLogo
        LogoLoadingAnimationView {
            duration: 0.2
            timer: DelayTimer { duration: 0.2 }
            timmerTimeOut: DelayTimer { duration: 0.6 }
        }
    }

    Component {
        id: holder
        Item { anchors.fill: parent }
    }

    Component {
        id: pulsingLogo
        LogoAutoZoomAnimationView {}
    }

    // The frames the test's window draws.
    Connections {
        id: frames
        property int count: 0
        target: root.Window.window
        function onFrameSwapped() { ++count }
    }

    TestCase {
        name: "LogoLoadingAnimationView"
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

        function test_startsFillsHoldsAndStops() {
            const logo = createTemporaryObject(loadingLogo, root)
            const front = findNamed(logo, "frontWave")
            const back = findNamed(logo, "backWave")
            verify(front.ready && back.ready, "the logo artwork loads")
            compare(front.ang, 0)
            compare(back.ang, Math.PI)
            compare(back.opacity, 0.8)
            compare(logo.number, 0)

            const started = Date.now()
            logo.isLoading = true
            verify(logo.loadingState)
            verify(logo.timer.armed && logo.timmerTimeOut.armed)
            // The fill rises over the fill time, and the waves follow it.
            tryCompare(logo, "number", 1, 2000)
            verify(logo.fullAt - started >= 190, "the fill was full after " + (logo.fullAt - started) + " ms")
            compare(front.number, 1)
            compare(back.number, 1)

            // Done after the fill time: the view lets go of its hold, the
            // owner's flag keeps the fill up.
            tryCompare(logo, "doneCount", 1, 2000)
            verify(logo.doneAt[0] - started >= 190)
            verify(!logo.loadingState)
            verify(!logo.timer.armed)
            compare(logo.timer.duration, 0.2)
            wait(50)
            compare(logo.number, 1)

            // The owner stops loading: the fill drains.
            logo.isLoading = false
            tryCompare(logo, "number", 0, 2000)
            // The time-out still comes, counted from the start of loading.
            tryCompare(logo, "timeOutCount", 1, 2000)
            verify(logo.timeOutAt[0] - started >= 590)
            compare(logo.doneCount, 1)
        }

        // The owner's load ends before the loop has turned once, so before
        // any tick, however slow the machine.
        function test_aShortLoadStillFillsToTheTopThenDrains() {
            const logo = createTemporaryObject(loadingLogo, root)
            logo.isLoading = true
            logo.isLoading = false
            // The view's own hold keeps the fill rising until done, which
            // comes as the fill reaches the top.
            verify(logo.loadingState)
            tryCompare(logo, "doneCount", 1, 2000)
            verify(logo.peak > 0.97, "peak " + logo.peak)
            tryCompare(logo, "number", 0, 2000)
        }

        // The owner loads again the moment the first fill is done: in that
        // tick, so before the first time-out however late the tick came.
        function test_aNewStartRestartsBothTimers() {
            const logo = createTemporaryObject(loadingLogo, root)
            let restarted = 0
            logo.done.connect(() => {
                if (restarted) return
                logo.isLoading = false
                restarted = Date.now()
                logo.isLoading = true
            })
            logo.isLoading = true
            tryCompare(logo, "timeOutCount", 1, 3000)
            verify(restarted > 0, "the first fill was never done")
            verify(logo.timeOutAt[0] - restarted >= 590, "the time-out counts from the latest start")
            compare(logo.doneCount, 2)
            verify(logo.doneAt[1] - restarted >= 190, "the second fill was done too soon")
        }

        // A loading overlay fades out while its logo still drains: hidden,
        // the draining logo draws no frame, and shown again it shows the
        // fill it has come to.
        function test_hiddenWhileItDrainsItDrawsNothingAndShowsItsFillOnceShown() {
            const overlay = createTemporaryObject(holder, root)
            const logo = createTemporaryObject(loadingLogo, overlay)
            const front = findNamed(logo, "frontWave")
            logo.isLoading = true
            tryCompare(logo, "doneCount", 1, 2000)
            overlay.visible = false
            waitForRendering(root)
            frames.count = 0
            logo.isLoading = false
            tryCompare(logo, "number", 0, 2000)
            compare(front.number, 0)
            wait(100)
            compare(frames.count, 0, "a hidden logo drew the window")

            overlay.visible = true
            tryVerify(() => frames.count > 0, 1000, "the logo shown again drew nothing")
        }

        function test_anOwnerWithoutActionsStillRunsTheTimers() {
            const logo = createTemporaryObject(silentLogo, root)
            // Seen as the hold ends, in the done tick itself.
            let timeOutArmedAtDone = false
            logo.loadingStateChanged.connect(() => {
                if (!logo.loadingState) timeOutArmedAtDone = logo.timmerTimeOut.armed
            })
            logo.isLoading = true
            verify(logo.loadingState)
            tryCompare(logo, "loadingState", false, 2000)
            verify(timeOutArmedAtDone, "the time-out ended with the fill")
            tryVerify(() => !logo.timmerTimeOut.armed, 2000)
            compare(logo.number, 1)
        }
    }

    TestCase {
        name: "LogoAutoZoomAnimationView"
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

        function test_shownWithItsFlagAlreadySetItPulsesAtOnce() {
            const logo = createTemporaryObject(pulsingLogo, root, { isLoading: true, radius: 18 })
            verify(logo.isShow)
            const ring = findNamed(logo, "ring")
            const dot = findNamed(logo, "dot")
            compare(dot.width, 18)
            tryCompare(logo, "v", 1, 1000)
            // The ring grows from the dot's size and fades as it grows.
            tryVerify(() => ring.width > 19 && ring.opacity < 0.95, 2000)
            verify(ring.width <= 18 * 2.2 + 0.01)
            compare(ring.opacity, 1 - (ring.width / 18 - 1) / 1.2)
        }

        function test_theFlagTurningOffRemovesTheDotAndRing() {
            const logo = createTemporaryObject(pulsingLogo, root, { isLoading: true })
            const pulse = findNamed(logo, "pulse")
            tryCompare(logo, "v", 1, 1000)
            logo.isLoading = false
            verify(!logo.isShow)
            tryCompare(pulse, "visible", false, 2000)
            compare(logo.v, 0)
            logo.isLoading = true
            tryCompare(pulse, "visible", true, 1000)
            compare(logo.v, 1)
        }

        function test_itPulsesAFewTimesThenRestsAndTheWindowDrawsNothing() {
            const logo = createTemporaryObject(pulsingLogo, root, { pulseCycles: 2 })
            logo.isLoading = true
            tryCompare(logo, "v", 1, 1000)
            verify(logo.isPulsing)
            const ring = findNamed(logo, "ring")
            frames.count = 0
            tryVerify(() => ring.width > 19, 2000)
            // The frame that draws the grown ring may come a turn after it grew.
            tryVerify(() => frames.count > 0, 1000, "a pulse draws frames")
            tryCompare(logo, "isPulsing", false, 6000)
            // At rest the ring has faded out and the dot stays.
            compare(ring.opacity, 0)
            verify(findNamed(logo, "dot").visible)
            waitForRendering(logo)
            frames.count = 0
            wait(1500)
            compare(frames.count, 0, "an idle window draws no frame")
            // Turned on again, it pulses again.
            logo.isLoading = false
            tryCompare(logo, "v", 0, 2000)
            logo.isLoading = true
            tryCompare(logo, "isPulsing", true, 1000)
        }

        function test_offByDefault() {
            const logo = createTemporaryObject(pulsingLogo, root)
            verify(!logo.isShow)
            verify(!findNamed(logo, "pulse").visible)
            compare(logo.v, 0)
            compare(logo.color, Qt.rgba(0.248, 0.85, 0.649, 1))
            compare(logo.width, 48)
        }
    }
}
