// The "API Proxy History" sheet: the requests scripts made to the local API,
// newest state of the log at opening, sortable; "Clear" asks first, then has
// the core empty the log; a row with proxies opens their detail over the
// sheet. A new model each time the sheet is shown.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Api

Rectangle {
    id: sheet
    objectName: "apiHistory"

    property ApiHistoryViewModel viewModel: ApiHistoryViewModel {}

    signal tapClose

    // Escape on the sheet: a card of its own in front goes first (the
    // question before Clear as its Cancel does, a row's detail as its ×
    // does); false when none shows and the sheet itself is to close.
    function closeOwnCard() {
        if (sheet.state === "confirmClear") {
            sheet.state = ""
            return true
        }
        if (sheet.viewModel.isShowDetail) {
            sheet.viewModel.isShowDetail = false
            return true
        }
        return false
    }

    width: 900
    height: 600
    radius: 8
    color: "white"
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 0

        RowLayout {
            Layout.bottomMargin: 15
            Item { Layout.fillWidth: true }
            TemplateIcon {
                objectName: "historyClose"
                name: "ic_close"
                color: ColorAsset.primaryColor
                TapHandler { onTapped: sheet.tapClose() }
                Pressable {
                    controlRadius: 4
                    onPressed: sheet.tapClose()
                }
            }
        }
        RowLayout {
            Layout.bottomMargin: 20
            spacing: 10
            Text {
                textFormat: Text.PlainText
                text: ApiStrings.tr("titleApiHistory")
                color: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Medium, 23)
            }
            Item { Layout.fillWidth: true }
            ButtonCTAStyle {
                objectName: "clearButton"
                text: "Clear"
                bgColor: ColorAsset.bgButtonColor
                radius: 8
                onClicked: sheet.state = "confirmClear"
            }
        }
        GTableView {
            objectName: "historyTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: sheet.viewModel
            loading: sheet.viewModel.isLoading
            titleEmpty: KitStrings.text("Global", "titleHistoryEmpty", "No requests yet")
            descEmpty: KitStrings.text("Global", "descHistoryEmpty",
                                       "Requests that scripts send to the local API show here")
            rowItemBuilder: Component {
                ProxyListApiHistoryView {
                    onTapDetail: sheet.viewModel.selectRow(rowIndex)
                }
            }
        }
    }

    // While the log is read.
    LogoLoadingAnimationView {
        objectName: "historyLoading"
        visible: sheet.viewModel.isLoading
        anchors.centerIn: parent
        isLoading: visible
    }

    // The main window's decoration strip, over the bottom of the card.
    Image {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 78
        source: "qrc:/Zantaro/Home/icons/l_effect.svg"
        fillMode: Image.Stretch
    }

    // The detail of a row, over a dimmed sheet; a tap beside it closes it.
    Rectangle {
        objectName: "detailBackdrop"
        anchors.fill: parent
        // Square corners would show past the sheet's round ones.
        radius: sheet.radius
        visible: sheet.viewModel.isShowDetail
        color: ColorAsset.bgBlurColor
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.viewModel.isShowDetail = false
        }
        // Closed, it gives the keyboard back to the row's Detail that opened it.
        KeyboardReturn {
            open: sheet.viewModel.isShowDetail
        }
        Loader {
            anchors.centerIn: parent
            active: sheet.viewModel.isShowDetail
            sourceComponent: ApiHistoryDetailView {
                viewModel: sheet.viewModel.detail
                onTapClose: sheet.viewModel.isShowDetail = false
            }
        }
    }

    // Deleting the history cannot be undone: it is asked first.
    Rectangle {
        objectName: "clearBackdrop"
        anchors.fill: parent
        radius: sheet.radius
        visible: sheet.state === "confirmClear"
        color: ColorAsset.bgBlurColor
        MouseArea { anchors.fill: parent }
        // Closed, it gives the keyboard back to Clear.
        KeyboardReturn {
            open: sheet.state === "confirmClear"
        }
        PopupConfirmView {
            objectName: "confirmClear"
            cautious: true
            anchors.centerIn: parent
            title: "Clear the API history?"
            desc: "Every logged request is deleted."
            titleButton: "Clear"
            titleCancel: "Cancel"
            onConfirm: {
                sheet.state = ""
                sheet.viewModel.clearHistory()
            }
            onCancel: sheet.state = ""
        }
    }

    KeyboardEntry {}
}
