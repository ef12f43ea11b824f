// One cell of the API history table, chosen by its column: the time, the
// method (GET in its own colour), the URL (wrapped at full height), the
// status pill, the proxies count and the "Detail" button of a row with
// proxies. A missing field reads "—".
import QtQuick
import Zantaro.Kit

Item {
    id: cell
    objectName: "historyCell_" + kind

    // Set by the table for every cell.
    property var column
    property var row
    property int rowIndex: -1
    // Whether the keyboard is on this row: only then Detail is a stop of Tab
    // (or while it holds the keyboard: Qt keeps the stop of the item that
    // has it).
    property bool keyboardRow: false

    readonly property string kind: column ? column.column : ""

    signal tapDetail

    height: kind === "url" ? Math.max(28, urlText.implicitHeight) : 28

    component CellText: Text {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 12
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Regular, 14)
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    CellText {
        visible: cell.kind === "requestTime"
        text: cell.row ? cell.row.requestTime : ""
    }
    CellText {
        objectName: "methodText"
        visible: cell.kind === "method"
        text: cell.row ? cell.row.method : ""
        color: cell.row && cell.row.isGet ? ColorAsset.colorGetMethod : ColorAsset.colorPostMethod
    }
    Text {
        id: urlText
        textFormat: Text.PlainText
        visible: cell.kind === "url"
        width: parent.width - 12
        anchors.verticalCenter: parent.verticalCenter
        text: cell.row ? cell.row.url : ""
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Regular, 14)
        wrapMode: Text.WrapAnywhere
    }
    CellText {
        visible: cell.kind === "proxies"
        text: cell.row ? cell.row.proxies : ""
    }

    // The reply's status: a tinted pill, green for 200 and orange otherwise.
    Rectangle {
        objectName: "statusPill"
        visible: cell.kind === "state"
        readonly property bool ok: !!cell.row && cell.row.isOk
        readonly property color tint: ok ? ColorAsset.bgButtonColor : ColorAsset.colorF46F1E
        anchors.verticalCenter: parent.verticalCenter
        width: statusText.implicitWidth + 24
        height: 28
        radius: 8
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
        Text {
            id: statusText
            objectName: "statusText"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: cell.row ? cell.row.state : ""
            color: parent.ok ? ColorAsset.primaryColor : ColorAsset.colorA94014
            font: MyFont.font(MyFont.Regular, 14)
        }
    }

    ButtonCTAStyle {
        objectName: "detailButton"
        visible: cell.kind === "action" && !!cell.row && cell.row.hasProxies
        anchors.verticalCenter: parent.verticalCenter
        height: 28
        topPadding: 0
        bottomPadding: 0
        text: "Detail"
        bgColor: "white"
        foregroundColor: "black"
        radius: 8
        borderWidth: 1.2
        borderColor: Qt.rgba(0, 0, 0, 0.1)
        onClicked: cell.tapDetail()
        focusPolicy: cell.keyboardRow || activeFocus ? Qt.StrongFocus : Qt.NoFocus
    }
}
