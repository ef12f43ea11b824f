// The port test indicator on screen: the pill shrinks to a track with a
// sweeping runner while a test runs, and a check mark is drawn at the end.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 200
    height: 100

    Component {
        id: indicator
        TestLoadingView {
            property int completions: 0
            width: 100
            height: 32
            onCompleted: completions++
        }
    }

    TestCase {
        name: "TestLoadingView"
        when: windowShown

        function findNamed(item, name) {
            for (let i = 0; i < item.children.length; ++i)
                if (item.children[i].objectName === name)
                    return item.children[i]
            return null
        }

        function test_restsAsAFullPill() {
            const view = createTemporaryObject(indicator, root)
            const bar = findNamed(view, "bar")
            compare(bar.sidesAsDouble, 1)
            compare(findNamed(view, "runner").opacity, 0)
            verify(findNamed(view, "checkMark").empty)
            compare(bar.width, 100)
            compare(findNamed(view, "runner").width, 90)
            compare(findNamed(view, "checkMark").height, 30)
        }

        function test_runsThenFinishesWithAWholeCheck() {
            const view = createTemporaryObject(indicator, root)
            const bar = findNamed(view, "bar")
            const runner = findNamed(view, "runner")
            const check = findNamed(view, "checkMark")
            view.progress = 0.05
            compare(view.stateX, 0)
            compare(view.stateX2, 1)
            compare(runner.opacity, 1)
            // The bar shrinks and the runner sweeps.
            tryCompare(bar, "sidesAsDouble", 0, 1000)
            tryVerify(() => !runner.empty, 1000)
            view.progress = 3
            compare(view.currentState, 2)
            tryCompare(view, "currentState", 3, 1000)
            compare(view.completions, 1)
            tryVerify(() => !check.empty, 1000)
            tryCompare(check, "sidesAsDouble", 3, 3000)
            tryCompare(bar, "sidesAsDouble", -1, 1000)
            verify(bar.empty, "the track has slid out")
            view.progress = 0
            compare(view.stateX, 1)
            compare(view.currentState, 0)
            tryCompare(bar, "sidesAsDouble", 1, 1000)
            tryVerify(() => check.empty, 2000)
        }
    }
}
