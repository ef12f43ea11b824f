// The full-window loading overlay: the filling logo on a light dimming that
// swallows every click while the application-wide loading flag is set.
import QtQuick
import Zantaro.Kit
import Zantaro.Shell

Rectangle {
    id: overlay

    readonly property bool shown: GlobalAppStates.isShowLoading

    color: Qt.rgba(0, 0, 0, 0.2)
    opacity: shown ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    LogoLoadingAnimationView {
        objectName: "loadingLogo"
        anchors.centerIn: parent
        isLoading: overlay.shown
        loadingState: false
        duration: 1.0
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }
}
