// One cell of a proxy table: the column's value of the row as text, the
// online mark, or (in the star column) the note icon, the favourite star and,
// in the Today list, the refund button. The cell only reports clicks; its
// screen decides what they do. Built by GTableView, which sets column, row
// and rowIndex.
import QtQuick
import Zantaro.Kit
import Zantaro.Lists

Item {
    id: cell

    property var column
    property var row
    property int rowIndex: -1
    // Whether the keyboard is on this row: only then its controls are
    // stops of Tab (and the one that holds the keyboard, until it lets go:
    // Qt keeps the stop of the item that has it).
    property bool keyboardRow: false
    property bool isTodayList: false
    property bool isShowEdit: false
    // Set by the table: how far the row reaches past this cell's right edge.
    property real trailingRoom: 0
    // Read by the table, which keeps its row click handling off them: the
    // width of the star group at the row's trailing end.
    property real trailingControlsWidth: 0

    signal tapFavorite
    signal tapEdit
    signal tapRefund

    readonly property string kind: column ? ProxyCell.kind(column.column) : "text"

    implicitHeight: 22

    // Elided short of the next column; an elided value shows whole while
    // the pointer rests on it.
    Text {
        id: cellText
        objectName: "cellText"
        textFormat: Text.PlainText
        visible: cell.kind === "text"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, parent.width - GTableMetrics.cellGap)
        text: cell.column ? ProxyCell.text(cell.column.column, cell.row) : ""
        font: MyFont.font(MyFont.Regular, 14)
        color: ColorAsset.primaryColor
        elide: Text.ElideRight
        maximumLineCount: 1

        HoverHandler {
            id: cellHover
        }

        // A tool tip is a popup of its own, many times a plain cell's cost:
        // made only while the pointer rests on the cell, a screenful of
        // rows (taken out or shifted in at once) builds within a frame.
        Loader {
            anchors.fill: parent
            active: cellHover.hovered
            sourceComponent: CellToolTip {
                objectName: "cellToolTip"
                shown: cellHover.hovered && cellText.truncated
                text: cellText.text
            }
        }
    }

    Image {
        objectName: "onlineMark"
        visible: cell.kind === "online" && ProxyCell.isOnline(cell.row)
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        source: "icons/ic_online.svg"
    }

    Loader {
        active: cell.kind === "favorite"
        anchors.fill: parent
        sourceComponent: Item {
            Binding {
                target: cell
                property: "trailingControlsWidth"
                value: starGroup.width
            }

            RefundButtonState {
                id: refundState
                isTodayList: cell.isTodayList
                row: cell.row
            }

            // The star column is narrower than its icons: they keep to the
            // trailing end of the row, in the strip the table keeps free of
            // its own click handling for them and clear of its scroll bar.
            Row {
                id: starGroup
                objectName: "starGroup"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: -Math.max(0, cell.trailingRoom)
                spacing: 6

                Item {
                    objectName: "starSpacer"
                    visible: !(refundState.isShowRefund && cell.isShowEdit)
                    width: 18
                    height: 18
                }
                Image {
                    objectName: "editIcon"
                    visible: cell.isShowEdit
                    source: "icons/ic_write.svg"
                    anchors.verticalCenter: parent.verticalCenter
                    TapHandler { onTapped: cell.tapEdit() }
                    Pressable {
                        activeFocusOnTab: activeFocus || cell.keyboardRow
                        controlRadius: 4
                        onPressed: cell.tapEdit()
                    }
                }
                Image {
                    objectName: "star"
                    readonly property bool active: ProxyCell.isFavorite(cell.row)
                    source: active ? "icons/ic_favorite_active.svg" : "icons/ic_favorite.svg"
                    anchors.verticalCenter: parent.verticalCenter
                    TapHandler { onTapped: cell.tapFavorite() }
                    Pressable {
                        objectName: "starKeys"
                        activeFocusOnTab: activeFocus || cell.keyboardRow
                        controlRadius: 4
                        onPressed: cell.tapFavorite()
                    }
                }
                RefundButton {
                    tabStop: cell.keyboardRow
                    objectName: "refundButton"
                    visible: refundState.isShowRefund
                    refund: refundState
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: cell.tapRefund()
                }
            }
        }
    }
}
