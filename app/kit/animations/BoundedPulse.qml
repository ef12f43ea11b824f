// A pulse that a screen would like to run without end (the update badge, the
// logo while a port carries a proxy), bounded: while `pulsing` holds it runs
// `cycles` times when `pulsing` turns on, when `wake()` is called (the
// window gained focus, the pulsed value changed) and when it is made already
// on; then it rests where its steps end. An idle window so draws nothing.
import QtQuick

SequentialAnimation {
    id: pulse

    property bool pulsing: false
    property int cycles: 3

    loops: cycles

    // Runs the cycles again from the start, if there is something to show.
    function wake() {
        if (pulsing)
            restart()
    }

    onPulsingChanged: pulsing ? restart() : stop()
    Component.onCompleted: wake()
}
