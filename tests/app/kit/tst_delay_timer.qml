// The delay timer as screens use it from QML: arm with a payload, cancel on
// the tick, act on the payload.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root

    property var acted: []

    DelayTimer {
        id: delay
        duration: 0.05
        onTick: {
            cancel()
            root.acted.push(userData)
        }
    }

    TestCase {
        name: "DelayTimerInQml"

        function test_oneTickPerArmingWithTheLatestPayload() {
            root.acted = []
            delay.userData = "open"
            delay.start()
            delay.userData = "close"
            delay.start()
            tryVerify(() => root.acted.length === 1, 1000)
            wait(150)
            compare(root.acted, ["close"])
            verify(!delay.armed)
        }
    }
}
