// The endless spinner: it starts turning once shown, and a new one starts
// from rest.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: spinnerComponent
        CircleLoadingViewV2 { size: 20; color: "green"; lineWidth: 3 }
    }

    TestCase {
        name: "CircleLoadingViewV2"
        when: windowShown

        function test_aShownSpinnerTurnsAndANewOneStartsAtRest() {
            const first = createTemporaryObject(spinnerComponent, root)
            verify(first.isLoading, "it starts turning when shown")
            compare(first.width, 20)
            const arc = first.children[0]
            tryVerify(() => arc.rotation > 0, 2000)
            const second = createTemporaryObject(spinnerComponent, root)
            verify(second.children[0].rotation < 120, "a new spinner starts from rest")
        }

        function test_aHiddenSpinnerStandsStill() {
            const spinner = createTemporaryObject(spinnerComponent, root, { visible: false })
            const arc = spinner.children[0]
            wait(100)
            compare(arc.rotation, 0)
            spinner.visible = true
            tryVerify(() => arc.rotation > 0, 2000)
        }
    }
}
