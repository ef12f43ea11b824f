// The look both search fields share: 35 high, as wide as offered, the header
// colour, radius 8, a 1.2-point outline in the button colour while focused
// and white otherwise, and a trailing clear control while the field holds a
// value. The whole rectangle is the field's: presses on its empty parts go to
// whatever sits in `underlay` (the dropdown anchor of a selector).
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Item {
    id: frame

    property bool focused: false
    property bool showsClear: false
    // Laid over the background, under the field's own content.
    default property alias underlay: underlayLayer.data
    // The field's own content, left of the clear control.
    property alias content: contentLayer.data
    // The outline colour follows `focused` with an animation once enabled.
    property bool animateFocus: true

    signal tapClear

    implicitHeight: 35
    height: 35
    Layout.fillWidth: true
    Layout.preferredHeight: 35

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: ColorAsset.bgHeader
    }

    Item {
        id: underlayLayer
        anchors.fill: parent
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8

        Item {
            id: contentLayer
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        Item {
            objectName: "clearControl"
            visible: frame.showsClear
            Layout.preferredWidth: 10 + 12
            Layout.fillHeight: true

            TemplateIcon {
                name: "ic_close"
                color: ColorAsset.colorA3A5A9
                width: 10
                height: 10
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
            }

            MouseArea {
                anchors.fill: parent
                onClicked: frame.tapClear()
            }
            Pressable {
                controlRadius: 4
                onPressed: frame.tapClear()
            }
        }
    }

    Rectangle {
        objectName: "fieldOutline"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.2
        border.color: frame.focused ? ColorAsset.bgButtonColor : "white"
        Behavior on border.color {
            enabled: frame.animateFocus
            ColorAnimation { duration: 250 }
        }
    }
}
