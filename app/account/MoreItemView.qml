// One tab of the More pane: a tinted icon and its title, "bgButtonColor"
// while selected and "titleTableColor" otherwise.
import QtQuick
import Zantaro.Kit

Item {
    id: item

    property string title
    property string icon
    property bool isSelected: false
    readonly property color tint: isSelected ? ColorAsset.bgButtonColor : ColorAsset.titleTableColor

    signal selectItem

    implicitWidth: content.implicitWidth + 40
    implicitHeight: content.implicitHeight

    Row {
        id: content
        x: 20
        spacing: 6

        TemplateIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: item.icon
            color: item.tint
        }
        Text {
            objectName: "title"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: item.title
            font: MyFont.font(MyFont.Regular, 15)
            color: item.tint
        }
    }

    TapHandler {
        onTapped: item.selectItem()
    }

    Pressable {
        controlRadius: 4
        onPressed: item.selectItem()
    }
}
