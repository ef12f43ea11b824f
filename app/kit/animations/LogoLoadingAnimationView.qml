// The loading logo: while something loads the logo fills from the bottom like
// a liquid (two waves half a period apart), holds the fill for at least one
// fill time, and then signals done; 20 s after the latest start it signals
// timeOut whatever happened in between. Owners bind `isLoading` to their
// loading flag and clear it from onDone / onTimeOut.
import QtQuick
import Zantaro.Kit

Item {
    id: view

    property bool isLoading: false
    // The view's own hold of the fill, so a short load still shows a whole fill.
    property bool loadingState: false
    // Fill time in seconds; the done timer is reset to it after each tick.
    property real duration: 1
    property DelayTimer timer: DelayTimer { duration: 1 }
    property DelayTimer timmerTimeOut: DelayTimer { duration: 20 }

    signal done
    signal timeOut

    // The animated fill level the two waves share.
    property real number: (loadingState || isLoading) ? 1 : 0

    implicitWidth: 48
    implicitHeight: 48

    Behavior on number {
        NumberAnimation {
            duration: view.duration * 1000
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    // Only a change starts the timers: an owner that is already loading when
    // the view appears shows the fill without them, as a change would have
    // started them earlier.
    onIsLoadingChanged: {
        if (!isLoading)
            return
        loadingState = true
        timer.start()
        timmerTimeOut.start()
    }

    Connections {
        target: view.timer
        function onTick() {
            view.timer.cancel()
            view.timer.duration = view.duration
            view.loadingState = false
            view.done()
        }
    }

    Connections {
        target: view.timmerTimeOut
        function onTick() {
            view.timmerTimeOut.cancel()
            view.loadingState = false
            view.timeOut()
        }
    }

    Item {
        anchors.centerIn: parent
        width: 48
        height: 48

        Image {
            objectName: "logoBack"
            anchors.fill: parent
            source: "icons/logo_load_1.svg"
            sourceSize: Qt.size(width, height)
        }
        LogoWaveImage {
            objectName: "frontWave"
            anchors.fill: parent
            source: Qt.resolvedUrl("icons/logo_load_2.svg")
            number: view.number
            ang: 0
            time: view.duration
        }
        LogoWaveImage {
            objectName: "backWave"
            anchors.fill: parent
            opacity: 0.8
            source: Qt.resolvedUrl("icons/logo_load_2.svg")
            number: view.number
            ang: Math.PI
            time: view.duration
        }
    }
}
