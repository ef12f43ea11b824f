// The refund button of a Today row: the refund mark over a ring, grey while
// ready, blue with the ring turning (one turn every 1.25 s) while the refund
// it started runs. A click while any refund runs does nothing.
import QtQuick
import Zantaro.Kit
import Zantaro.Lists

Item {
    id: button

    required property RefundButtonState refund
    // Whether Tab stops on it.
    property bool tabStop: true
    signal tapped

    readonly property color tint: refund.showProgress ? Qt.rgba(38 / 255, 126 / 255, 236 / 255, 1)
                                                     : Qt.rgba(113 / 255, 122 / 255, 136 / 255, 1)

    implicitWidth: 22
    implicitHeight: 22

    TemplateIcon {
        id: ring
        objectName: "refundRing"
        name: "ic_refund_v2"
        color: button.tint
        anchors.fill: parent
        rotation: 360

        RotationAnimation on rotation {
            id: turn
            running: button.refund.isShowRefundProcess && button.visible
            from: 360
            to: 0
            duration: 1250
            loops: Animation.Infinite
            onRunningChanged: if (!running) ring.rotation = 360
        }
    }

    TemplateIcon {
        objectName: "refundMark"
        name: "ic_refund"
        color: button.tint
        width: 10
        height: 10
        anchors.centerIn: parent
    }

    function press() {
        if (!button.refund.beginRefund())
            return
        button.tapped()
        button.refund.refundAsked()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.press()
    }

    Pressable {
        activeFocusOnTab: activeFocus || button.tabStop
        controlRadius: 4
        onPressed: button.press()
    }
}
