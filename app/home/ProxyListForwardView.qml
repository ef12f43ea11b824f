// One cell of the forwarded-ports table, chosen by its column: texts, the
// bind IP with its copy icon, the online mark (a spinner while the row is
// under test), the "Free" button of a used port (or one kept for a saved
// forward that waits for it) and the copy icon.
import QtQuick
import Zantaro.Kit

Item {
    id: cell
    objectName: "cell_" + kind

    // Set by the table for every cell.
    property var column
    property var row
    property int rowIndex: -1
    // Whether the keyboard is on this row: only then its controls are
    // stops of Tab (and the one that holds the keyboard, until it lets go:
    // Qt keeps the stop of the item that has it).
    property bool keyboardRow: false

    // The column's case name, such as "bindIp".
    readonly property string kind: column ? column.column : ""
    readonly property bool isLoading: !!row && row.isLoading

    signal tapCopy
    signal tapCopyBindIp
    signal tapFree

    height: 28

    component CellText: Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Regular, 14)
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    component CopyIcon: TemplateIcon {
        id: icon
        property bool copied: false
        signal tapped
        name: "ic_copy"
        color: copied ? ColorAsset.bgButtonColor : ColorAsset.titleTableColor
        anchors.verticalCenter: parent.verticalCenter
        TapHandler { onTapped: icon.tapped() }
        Pressable {
            activeFocusOnTab: activeFocus || cell.keyboardRow
            controlRadius: 4
            onPressed: icon.tapped()
        }
    }

    CellText {
        visible: cell.kind === "localIp" || cell.kind === "port"
                 || cell.kind === "status" || cell.kind === "city"
        width: Math.max(0, cell.width - GTableMetrics.cellGap)
        text: !cell.row ? (cell.kind === "status" ? "Free" : "")
              : cell.kind === "localIp" ? cell.row.localIp
              : cell.kind === "port" ? cell.row.port
              : cell.kind === "status" ? cell.row.statusTitle
              : cell.kind === "city" ? cell.row.city : ""
    }

    // Only the cell's own kind is built: a row has a cell per column, and a
    // thousand-row table makes rows as it scrolls.
    Loader {
        active: cell.kind === "bindIp"
        width: cell.width
        height: cell.height
        sourceComponent: Row {
            height: cell.height
            spacing: 6
            CellText {
                width: Math.max(0, Math.min(implicitWidth, cell.width - GTableMetrics.cellGap - bindIpCopy.width - 6))
                text: cell.row ? cell.row.bindIp : ""
            }
            CopyIcon {
                id: bindIpCopy
                objectName: "bindIpCopy"
                visible: !!cell.row && cell.row.bindIp !== ""
                copied: !!cell.row && cell.row.isCopyBindIp
                onTapped: cell.tapCopyBindIp()
            }
        }
    }

    Loader {
        active: cell.kind === "online"
        width: 20
        height: cell.height
        sourceComponent: Item {
            width: 20
            height: cell.height

            // The spinner of a row that waits for its result, made anew with
            // each cell, so a redrawn row starts it afresh.
            CircleLoadingViewV2 {
                objectName: "testSpinner"
                visible: cell.isLoading
                anchors.centerIn: parent
                size: 20
                color: "green"
                lineWidth: 3
            }

            Image {
                objectName: "onlineMark"
                visible: !cell.isLoading && !!cell.row && cell.row.isOnline
                anchors.centerIn: parent
                source: "icons/ic_online.svg"
            }
        }
    }

    Loader {
        active: cell.kind === "operate"
        height: 28
        sourceComponent: ButtonCTAStyle {
            objectName: "freeButton"
            // A saved forward that waits for its port ends here as well.
            visible: !!cell.row && (cell.row.status === "used" || cell.row.status === "waiting")
            height: 28
            topPadding: 0
            bottomPadding: 0
            text: "Free"
            bgColor: "white"
            bgColorDissable: ColorAsset.backgroundButtonDisable
            foregroundColor: "black"
            borderWidth: 0
            onClicked: cell.tapFree()
            focusPolicy: cell.keyboardRow || activeFocus ? Qt.StrongFocus : Qt.NoFocus
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 1.2
                border.color: Qt.rgba(0, 0, 0, 0.1)
            }
        }
    }

    Loader {
        active: cell.kind === "copy"
        width: 16
        height: cell.height
        sourceComponent: Item {
            width: 16
            height: cell.height
            CopyIcon {
                objectName: "rowCopy"
                copied: !!cell.row && cell.row.isCopy
                onTapped: cell.tapCopy()
            }
        }
    }
}
