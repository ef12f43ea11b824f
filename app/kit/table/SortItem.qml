// The header cell of a sortable column: its title, then (unless hidden) the
// up and down sort marks, the one of the current direction in the primary
// colour when this column is the sorted one. 38 high; a click anywhere on it
// emits tapSort, also when the marks are hidden; Tab stops on it, and
// Return or Space sorts, only where the marks show.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Item {
    id: cell

    property string title
    property int sortState: SortState.None
    // This column is the sorted one.
    property bool isElementSort: false
    property bool isHidenSort: false

    signal tapSort

    implicitWidth: row.implicitWidth
    implicitHeight: 38
    height: 38

    RowLayout {
        id: row
        spacing: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        Text {
            objectName: "sortTitle"
            textFormat: Text.PlainText
            text: cell.title
            font: MyFont.font(MyFont.Regular, 14)
            color: ColorAsset.titleTableColor
            elide: Text.ElideRight
            Layout.maximumWidth: Math.max(0, cell.width - (marks.visible ? marks.width + row.spacing : 0))
        }

        Column {
            id: marks
            objectName: "sortMarks"
            visible: !cell.isHidenSort
            spacing: 3
            Layout.alignment: Qt.AlignVCenter

            TemplateIcon {
                objectName: "sortUp"
                name: "ic_sort_up"
                color: cell.isElementSort && cell.sortState === SortState.Up ? ColorAsset.primaryColor
                                                                             : ColorAsset.colorA3A5A9
            }
            TemplateIcon {
                objectName: "sortDown"
                name: "ic_sort_down"
                color: cell.isElementSort && cell.sortState === SortState.Down ? ColorAsset.primaryColor
                                                                               : ColorAsset.colorA3A5A9
            }
        }

        Item {
            Layout.fillWidth: true
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: cell.tapSort()
    }

    // Only a column that sorts is a stop of Tab. Its ring stays within the
    // header's height (the table clips what lies outside it) and clear of
    // the title, which starts at the cell's edge.
    Pressable {
        objectName: "sortKeys"
        activeFocusOnTab: !cell.isHidenSort
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        anchors.leftMargin: -8
        anchors.rightMargin: 4
        controlRadius: 4
        onPressed: cell.tapSort()
    }
}
