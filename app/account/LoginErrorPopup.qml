// The card's error message: an error banner that slides in at the bottom of
// the area it is given while `shown` is true and hides itself after
// `hideAfter` milliseconds or when dragged away. A click on it leaves it
// open. Whatever hides it emits `dismissed`; the owner clears `shown` there.
import QtQuick
import Zantaro.Kit

Item {
    id: popup

    property bool shown: false
    property string message
    property int hideAfter: 8000
    property real dragOffset: 0

    signal dismissed

    function dismiss() { if (shown) dismissed() }

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: banner.height + 24
    clip: true

    onShownChanged: if (shown) hideTimer.restart(); else hideTimer.stop()

    Timer {
        id: hideTimer
        objectName: "hideTimer"
        interval: popup.hideAfter
        onTriggered: popup.dismiss()
    }

    AppAlertView {
        id: banner
        objectName: "errorBanner"
        type: AppAlertType.Error
        message: popup.message
        width: Math.min(popup.width - 32, 420)
        anchors.horizontalCenter: parent.horizontalCenter
        y: popup.shown ? popup.height - height - 12 + popup.dragOffset : popup.height
        visible: popup.shown || slide.running
        radius: 8

        Behavior on y {
            enabled: popup.dragOffset === 0
            NumberAnimation { id: slide; duration: 250; easing.type: Easing.InOutQuad }
        }

        // A press on the banner is its own (it does not reach what lies
        // behind); a drag moves it, and one past 20 points sends it away.
        MouseArea {
            property real startY: 0
            anchors.fill: parent
            onPressed: (mouse) => { startY = mapToItem(popup, mouse.x, mouse.y).y }
            onPositionChanged: (mouse) => { popup.dragOffset = mapToItem(popup, mouse.x, mouse.y).y - startY }
            onReleased: {
                const far = Math.abs(popup.dragOffset) > 20
                popup.dragOffset = 0
                if (far) popup.dismiss()
            }
            onCanceled: popup.dragOffset = 0
        }
    }
}
