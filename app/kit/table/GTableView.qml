// The application's sortable table: a header row of sort cells, a scrolling
// list of rows built as they scroll into view, hover and selection
// highlight, thin separators, an empty state, and row clicks forwarded to the
// view model. Columns, rows, selection and sorting come from `viewModel` (a
// GTableViewBaseModel); each cell is built by `rowItemBuilder`, a Component
// whose root declares `property var column` ({id, title, widthPersent,
// isHidenSort, column}), `property var row` and `property int rowIndex`; a
// cell that also declares `property real trailingRoom` learns how far the
// row reaches past its right edge, clear of the scroll bar, for controls
// wider than their column; one that declares `property bool keyboardRow`
// learns whether its row is the one the keyboard is on (only that row's
// controls are stops of Tab, so Tab passes the table in a few steps).
//
// With the keyboard: the table is one stop of Tab, its keyboard row (the
// first row until the keyboard moves it); Up and Down go to the row above
// or below, the list scrolling to keep it in view; Return or Space on a
// row opens its menu where the table has one. Up and Down from any control
// of the row go on as from the row. Headers that sort are stops too. Rows
// rebuilt (a reload, a sort) keep the keyboard on the row at its place; a
// row a control of it ended (rowDone) hands it to the next.
//     GTableView { viewModel: vm; isEnableRightClick: true
//                  rowItemBuilder: Component { Text { property var column; property var row
//                                                     property int rowIndex; text: row.ip } }
//                  onActionSort: (column, state) => vm.reload() }
import QtQuick
import QtQuick.Controls.Basic
import Zantaro.Kit

Item {
    id: table

    property GTableViewBaseModel viewModel: null
    property bool isEnableRightClick: false
    property Component rowItemBuilder: null
    // The empty state's texts, from the "Global" string table unless a
    // screen passes its own.
    property string titleEmpty: KitStrings.text("Global", "titleEmpty", "No results")
    property string descEmpty: KitStrings.text("Global", "descEmpty", "No proxies matching the search results found")
    // While the rows are still being read there is no empty state to show.
    property bool loading: false

    property bool isHover: false
    property int indexHover: -1
    readonly property int rowCount: viewModel ? viewModel.count : 0
    readonly property var columns: viewModel ? viewModel.headerColumns : []
    readonly property alias listView: list
    // Where a row's trailing controls may end: short of the scroll bar.
    readonly property real trailingControlsEnd: list.width - rowScrollBar.width - 8

    // After a header tap: the tapped column's value and the sort state the
    // tap left the view model in.
    signal actionSort(var column, int sortState)

    // The row the keyboard is on, or goes to by Tab.
    property int keyboardRow: 0

    // Gives row `index` the keyboard, scrolled into view; nothing past
    // either end.
    function rowTakesKeyboard(index) {
        if (index < 0 || index >= table.rowCount) return
        list.positionViewAtIndex(index, ListView.Contain)
        const row = list.itemAtIndex(index)
        // The row's stop makes it the keyboard's row as it takes it; the
        // row left behind stops being a stop only once it let go.
        if (row) row.takeKeyboard()
        else table.keyboardRow = index
    }

    // A control of row `index` ends what the row shows (a port's Free):
    // where the row holds the keyboard, the next row takes it, or the one
    // before when it was the last.
    function rowDone(index) {
        const row = list.itemAtIndex(index)
        if (row && KeyboardFocus.holds(row))
            table.rowTakesKeyboard(index + 1 < table.rowCount ? index + 1 : index - 1)
    }

    // Rows rebuilt under the keyboard give it to the row now at its place.
    property bool keyboardInRows: false
    function rowsTakeKeyboardBack() {
        if (table.keyboardInRows && table.rowCount > 0) table.rowTakesKeyboard(table.keyboardRow)
        table.keyboardInRows = false
    }

    function columnWidth(column) {
        return GTableMetrics.columnWidth(table.width, column.widthPersent)
    }

    clip: true

    // Rows rebuilt under the pointer (new rows, a sort) take no hover along;
    // the pointer's next move or frame hovers whichever row is there now.
    // Rows rebuilt whole (a reload) would start the list again at its top:
    // it keeps its place instead, as far as the new rows reach.
    Connections {
        target: table.viewModel
        function onModelAboutToBeReset() {
            list.keptY = list.contentY - list.originY
            table.keyboardInRows = KeyboardFocus.holds(list)
        }
        function onModelReset() {
            table.keyboardRow = table.keyboardInRows ? Math.max(0, Math.min(table.keyboardRow, table.rowCount - 1)) : 0
            table.isHover = false
            NextTurn.call(list, list.returnToKeptPlace)
            if (table.keyboardInRows) NextTurn.call(table, table.rowsTakeKeyboardBack)
        }
        function onLayoutChanged() { table.isHover = false }
        function onRowsInserted() { table.isHover = false }
        function onRowsRemoved() { table.isHover = false }
    }

    Rectangle {
        id: header
        objectName: "tableHeader"
        width: table.width
        height: 38
        radius: 8
        color: ColorAsset.colorEEF1F4

        Row {
            x: 20
            height: parent.height
            spacing: 0

            Repeater {
                model: table.columns
                SortItem {
                    required property var modelData
                    objectName: "sortColumn_" + modelData.column
                    width: table.columnWidth(modelData)
                    title: modelData.title
                    isHidenSort: modelData.isHidenSort
                    sortState: table.viewModel ? table.viewModel.sortState : SortState.None
                    isElementSort: table.viewModel !== null && table.viewModel.sortColumn !== undefined
                                   && table.viewModel.isElementSort(modelData.column)
                    onTapSort: {
                        const state = table.viewModel.tapSort(modelData.column)
                        table.actionSort(modelData.column, state)
                    }
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "tableRows"
        y: header.height + 8
        width: table.width
        height: Math.max(0, table.height - y)
        visible: table.rowCount > 0
        clip: true
        model: table.viewModel
        boundsBehavior: Flickable.StopAtBounds
        // The rows move the keyboard themselves: the list has no current
        // item, which would take the keyboard, with no ring, from any row
        // that holds it as the rows are rebuilt or an arrow key reaches it.
        keyNavigationEnabled: false
        currentIndex: -1
        // Rows that leave (a burst of forwards takes a screenful of proxies
        // out at once) lend their items to the rows that move into view: a
        // row is dozens of items, and a screenful built anew in one frame
        // holds the interface thread for two. Everything a row shows is
        // bound to its index and row, so a lent item shows its new row.
        reuseItems: true

        // Where the list stood before its rows were rebuilt, from its top.
        property real keptY: 0
        function returnToKeptPlace() {
            const end = Math.max(0, contentHeight - height)
            contentY = originY + Math.min(keptY, end)
        }

        ScrollBar.vertical: ScrollBar {
            id: rowScrollBar
        }
        footer: Item {
            width: 1
            height: 65
        }

        delegate: Item {
            id: rowItem
            objectName: "tableRow" + index

            required property int index
            required property var row
            required property bool selected

            readonly property bool hovered: table.isHover && table.indexHover === index
            // How wide the controls a cell draws at the row's trailing end
            // are (a cell that declares `trailingControlsWidth`).
            property real trailingControls: 0
            readonly property bool previousSelected: table.viewModel !== null && index > 0
                                                     && table.viewModel.selectionRevision >= 0
                                                     && table.viewModel.isSelectedRow(index - 1)

            width: ListView.view.width
            height: 1 + body.height

            function takeKeyboard() { rowKeys.takeKeyboard() }

            Rectangle {
                objectName: "separator"
                width: parent.width - 20
                height: 1
                color: Qt.rgba(0, 0, 0, 0.1)
                opacity: GTableMetrics.separatorVisible(rowItem.index, rowItem.selected, rowItem.previousSelected,
                                                        table.isHover, table.indexHover) ? 1 : 0
            }

            // The row's own stop of the keyboard (see the top). It stays one
            // while it has the keyboard: a row that goes (its index -1) or a
            // reload (the keyboard row back to the first) would otherwise take
            // the stop from the item that holds the keyboard, which Qt refuses
            // with a warning.
            Pressable {
                id: rowKeys
                objectName: "rowKeys"
                activeFocusOnTab: activeFocus || rowItem.index === table.keyboardRow
                // Before the row's body, so Tab reaches the row before its
                // cells' controls; drawn over it, inside the list's clip.
                z: 2
                anchors.fill: body
                anchors.margins: 3
                controlRadius: body.radius - 3
                onPressed: if (table.isEnableRightClick) catcher.openMenu()
                onActiveFocusChanged: {
                    if (!activeFocus) return
                    table.keyboardRow = rowItem.index
                    list.positionViewAtIndex(rowItem.index, ListView.Contain)
                }
            }

            // Up and Down from the row or any control of it (its Detail, its
            // Free) go to the row above or below.
            Keys.onUpPressed: table.rowTakesKeyboard(rowItem.index - 1)
            Keys.onDownPressed: table.rowTakesKeyboard(rowItem.index + 1)

            Rectangle {
                id: body
                objectName: "rowBody"
                y: 1
                width: parent.width
                height: cells.height + 22
                radius: 8
                color: rowItem.selected || rowItem.hovered ? ColorAsset.bgSelectProxyColor : "white"

                Row {
                    id: cells
                    x: 20
                    y: 11
                    spacing: 0

                    Repeater {
                        model: table.columns
                        Loader {
                            required property var modelData
                            width: table.columnWidth(modelData)
                            sourceComponent: table.rowItemBuilder
                            onLoaded: {
                                item.width = Qt.binding(() => width)
                                item.column = Qt.binding(() => modelData)
                                item.row = Qt.binding(() => rowItem.row)
                                item.rowIndex = Qt.binding(() => rowItem.index)
                                if (item.hasOwnProperty("trailingRoom")) {
                                    item.trailingRoom = Qt.binding(
                                        () => table.trailingControlsEnd - (cells.x + x + width))
                                }
                                if (item.hasOwnProperty("keyboardRow"))
                                    item.keyboardRow = Qt.binding(() => rowItem.index === table.keyboardRow)
                                if (item.hasOwnProperty("trailingControlsWidth"))
                                    rowItem.trailingControls = Qt.binding(() => item.trailingControlsWidth)
                            }
                        }
                    }
                }

                HoverHandler {
                    id: rowHover
                    onHoveredChanged: {
                        if (hovered) {
                            table.isHover = true
                            table.indexHover = rowItem.index
                        } else if (table.indexHover === rowItem.index) {
                            // The next row's enter may come first; it keeps the hover.
                            table.isHover = false
                        }
                    }
                }

                RightClickableView {
                    id: catcher
                    objectName: "rowClickCatcher"
                    visible: table.isEnableRightClick
                    enabled: table.isEnableRightClick
                    x: 0
                    // Never over the row's trailing controls, however many show.
                    width: Math.max(0, Math.min(parent.width - GTableMetrics.clickCatcherTrailingInset(table.width),
                                                rowItem.trailingControls > 0
                                                ? table.trailingControlsEnd - rowItem.trailingControls - 4
                                                : parent.width))
                    height: parent.height
                    delegate: table.viewModel
                    userData: rowItem.index
                }
            }
        }
    }

    Column {
        objectName: "emptyState"
        visible: table.rowCount === 0 && !table.loading
        y: header.height + 8
        width: table.width
        spacing: 10

        Item {
            width: 1
            height: 100
        }

        Image {
            objectName: "emptyImage"
            source: "icons/ic_empty.svg"
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Text {
            objectName: "emptyTitle"
            textFormat: Text.PlainText
            text: table.titleEmpty
            font: MyFont.font(MyFont.Medium, 18)
            color: ColorAsset.primaryColor
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Text {
            objectName: "emptyDesc"
            textFormat: Text.PlainText
            text: table.descEmpty
            font: MyFont.font(MyFont.Regular, 14)
            color: ColorAsset.titleTableColor
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
