// The page dots under a carousel: one 6-point dot per page, the current page
// drawn as an 18 by 6 blue pill. Tab reaches each dot; Return or Space on
// one asks for its page (`picked`), which the carousel shows.
import QtQuick
import Zantaro.Kit

Item {
    id: control

    property int index: 0
    property int maxIndex: 0

    signal picked(int page)

    implicitWidth: dots.implicitWidth + 24
    implicitHeight: dots.implicitHeight + 24

    Row {
        id: dots
        anchors.centerIn: parent
        spacing: 8

        Repeater {
            model: Math.max(control.maxIndex, 0) + 1
            Rectangle {
                required property int index
                readonly property bool current: index === control.index
                objectName: "dot" + index
                anchors.verticalCenter: parent.verticalCenter
                width: current ? 18 : 6
                height: 6
                radius: current ? 8 : 3
                color: current ? Qt.rgba(38 / 255, 126 / 255, 236 / 255, 1) : Qt.rgba(212 / 255, 221 / 255, 225 / 255, 1)
                Pressable {
                    controlRadius: parent.radius
                    onPressed: control.picked(parent.index)
                }
            }
        }
    }
}
