// A choice box of the settings screen: the chosen title and an arrow that
// turns while its list is open; a press opens the list in the window's
// dropdown overlay. With the keyboard on it (its ring shows): Up and Down
// open the list on the chosen row and move its highlight, Space or Return
// picks the highlighted row (or opens the closed list); the list closes
// unpicked when the keyboard leaves the box.
import QtQuick
import Zantaro.Kit

Rectangle {
    id: box

    property string title
    property var items: []
    property var itemSeleted
    property real maxHeight: 100
    readonly property bool isOpen: menu.isForcus

    signal selectedItem(var item)

    // The screen's keyboard: what Space or Return on the box does.
    function press() { menu.keyPress() }
    function close() { menu.close() }

    Keys.onUpPressed: menu.keyStep(false)
    Keys.onDownPressed: menu.keyStep(true)
    onActiveFocusChanged: if (!activeFocus) menu.close()

    color: ColorAsset.colorF5F7F9
    radius: 8

    Text {
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: box.title
        font: MyFont.font(MyFont.Regular, 14)
        color: ColorAsset.primaryColor
    }

    TemplateIcon {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        name: "ic_arrow_down"
        color: box.isOpen ? ColorAsset.primaryColor : ColorAsset.colorA3A5A9
        rotation: box.isOpen ? -180 : 0
        Behavior on rotation { NumberAnimation { duration: 200 } }
    }

    DropDownMenuItem {
        id: menu
        anchors.fill: parent
        items: box.items
        maxHeight: box.maxHeight
        itemSeleted: box.itemSeleted
        // The screen moves the keyboard to the box itself.
        takesKeyboard: false
        onSelectedItem: item => box.selectedItem(item)
    }

    FocusRing {}
}
