// A whole number as a row of digit wheels that roll to each new value with
// a spring, softer towards the right. A change shows one second after it
// happens (a change to 0 at once); the row never narrows below the widest
// number shown, so narrower numbers get leading zeros. White text: it sits on
// the plan card's coloured background.
import QtQuick
import Zantaro.Kit

Item {
    id: view

    property alias value: digits.value
    property alias oldValue: digits.oldValue
    property alias animationRange: digits.animationRange
    property alias maxLen: digits.maxLen
    // How long a change waits before it shows, in milliseconds.
    property alias settleDelay: digits.settleDelay
    // The wheels' digits as text, e.g. "0056".
    readonly property alias shown: digits.shown
    property color color: "white"

    readonly property real cellWidth: cellProbe.implicitWidth
    readonly property real cellHeight: cellProbe.implicitHeight

    implicitWidth: digits.shown.length * cellWidth
    implicitHeight: cellHeight

    Component.onCompleted: digits.appear()

    RollingDigitsModel {
        id: digits
    }

    // A "0" one size larger than the wheels' digits gives every cell its size.
    Text {
        id: cellProbe
        textFormat: Text.PlainText
        text: "0"
        font: MyFont.font(MyFont.Regular, 28)
        visible: false
    }

    ListView {
        id: row
        objectName: "wheels"
        width: view.implicitWidth
        height: view.cellHeight
        orientation: ListView.Horizontal
        interactive: false
        spacing: 0
        model: digits

        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.InQuad }
        }
        remove: Transition {
            NumberAnimation { property: "opacity"; to: 0; duration: 100; easing.type: Easing.InQuad }
        }

        delegate: Item {
            id: cell
            required property int digit
            required property real dampingFraction

            width: view.cellWidth
            height: view.cellHeight
            clip: true

            Column {
                id: strip
                y: -view.cellHeight * cell.digit
                Behavior on y {
                    NumberAnimation {
                        duration: SpringEasing.duration(0.8, cell.dampingFraction)
                        easing.type: Easing.Bezier
                        easing.bezierCurve: SpringEasing.bezierCurve(0.8, cell.dampingFraction)
                    }
                }
                Repeater {
                    model: 10
                    Text {
                        textFormat: Text.PlainText
                        required property int index
                        width: view.cellWidth
                        height: view.cellHeight
                        text: index
                        color: view.color
                        font: MyFont.font(MyFont.Regular, 26)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
