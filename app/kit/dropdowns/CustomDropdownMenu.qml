// The dropdown panel the window's overlay draws under an anchor: a white,
// rounded, lightly shadowed panel with a 12-point strip and a scrolling list
// of rows created as they scroll into view. A click on a row emits picked();
// the panel itself never closes anything. The row the keyboard's highlight
// stands on is kept in view.
import QtQuick
import QtQuick.Controls.Basic
import Zantaro.Kit

Rectangle {
    id: menu

    // Rows with the roles title and selected (DropDownRowsModel).
    property alias model: list.model
    readonly property alias list: list
    // The highlighted row, or -1.
    property int highlightedRow: -1

    signal picked(int row)

    function scrollToTop() {
        list.positionViewAtBeginning()
    }

    onHighlightedRowChanged: if (highlightedRow >= 0) list.positionViewAtIndex(highlightedRow, ListView.Contain)

    color: "white"
    // As tall as its rows need: the 5-point margin, the 12-point strip and
    // the rows. The overlay gives it at most its column.
    implicitHeight: panel.y + list.y + list.contentHeight

    // Clicks on the panel's empty parts stop here.
    MouseArea {
        anchors.fill: parent
    }

    SoftShadow {
        anchors.fill: panel
        color: ColorAsset.shadowColor
        strength: 0.08
        blur: 2
        offsetY: 3
    }

    Rectangle {
        id: panel
        objectName: "dropdownPanel"
        y: 5
        width: parent.width
        height: parent.height - 5
        radius: 8
        color: "white"
        clip: true

        ListView {
            id: list
            objectName: "dropdownList"
            y: 12
            width: parent.width
            height: parent.height - 12
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: DropdownMenuItemView {
                required property int index
                required property var model
                title: model.title
                selected: model.selected
                highlighted: model.highlighted
                width: ListView.view.width
                onPicked: menu.picked(index)
            }
        }
    }
}
