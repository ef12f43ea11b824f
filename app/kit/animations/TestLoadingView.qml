// The port test's progress indicator, driven by one number: `progress` 0 idle,
// a fraction in (0, 1] while the test runs, 3 when it has finished. At rest a
// full pill in `bgColor`; while running the pill shrinks to a thin track that
// a runner in `color` sweeps once a second; at the end the track slides out
// and a circled tick is drawn. `completed` comes when that tick is whole.
import QtQuick
import Zantaro.Kit

Item {
    id: view

    // The caller's progress number (named so because every Item already has
    // a `state`).
    property real progress: 0
    property color color: ColorAsset.successColor
    property color bgColor: ColorAsset.bgButtonColor
    readonly property alias stateX: machine.stateX
    readonly property alias stateX2: machine.stateX2
    readonly property alias currentState: machine.currentState

    signal completed

    implicitWidth: 100
    implicitHeight: 32

    TestLoadingState {
        id: machine
        state: view.progress
        onCompleted: view.completed()
    }

    Component.onCompleted: machine.appear()
    Component.onDestruction: machine.disappear()

    TestLoadingShape {
        objectName: "bar"
        anchors.fill: parent
        shape: TestLoadingShape.Bar
        color: view.bgColor
        sidesAsDouble: machine.stateX
        Behavior on sidesAsDouble {
            NumberAnimation { duration: 250; easing.type: Easing.Linear }
        }
    }

    TestLoadingShape {
        objectName: "runner"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(0, parent.width - 10)
        clip: true
        shape: TestLoadingShape.Runner
        size: 14
        color: view.color
        opacity: view.progress === 0 ? 0 : 1
        sidesAsDouble: machine.stateX2
        Behavior on sidesAsDouble {
            NumberAnimation {
                duration: 1000
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }

    TestLoadingShape {
        objectName: "checkMark"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.max(0, parent.height - 2)
        shape: TestLoadingShape.CheckMark
        size: 12
        color: view.color
        sidesAsDouble: machine.currentState
        Behavior on sidesAsDouble {
            NumberAnimation {
                duration: 1000
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }
}
