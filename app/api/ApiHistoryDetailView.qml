// The proxies one API request handed out: public IP, city, region and proxy
// id, sortable by each, over the bottom decoration strip.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Api

Rectangle {
    id: panel
    objectName: "apiHistoryDetail"

    property ApiHistoryDetailViewModel viewModel

    signal tapClose

    width: 740
    height: 440
    radius: 8
    color: "white"
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 0

        RowLayout {
            Layout.bottomMargin: 15
            Item { Layout.fillWidth: true }
            TemplateIcon {
                objectName: "detailClose"
                name: "ic_close"
                color: ColorAsset.primaryColor
                TapHandler { onTapped: panel.tapClose() }
                Pressable {
                    controlRadius: 4
                    onPressed: panel.tapClose()
                }
            }
        }
        Text {
            objectName: "detailTitle"
            textFormat: Text.PlainText
            Layout.bottomMargin: 20
            text: "API Proxy Detail"
            color: ColorAsset.primaryColor
            font: MyFont.font(MyFont.Medium, 23)
        }
        GTableView {
            objectName: "detailTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: panel.viewModel
            rowItemBuilder: Component {
                Item {
                    property var column
                    property var row
                    property int rowIndex: -1
                    height: 28
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 12
                        text: parent.row && parent.column ? parent.row[parent.column.column] : ""
                        color: ColorAsset.primaryColor
                        font: MyFont.font(MyFont.Regular, 14)
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    // The main window's decoration strip, over the bottom of the card.
    Image {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 78
        source: "qrc:/Zantaro/Home/icons/l_effect.svg"
        fillMode: Image.Stretch
    }
}
