// The API guide card: the parameter box, the example requests under the
// API's current base, and the panel of a sample reply that slides up over
// them once a response code is chosen, as coloured JSON or as plain text.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Api

Rectangle {
    id: card

    property APIConfigViewModel viewModel

    color: "white"
    radius: 10
    clip: true

    ColumnLayout {
        id: guide
        anchors.fill: parent
        spacing: 0

        // The query parameters, with the chosen filters as their values.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            Layout.margins: 16

            Canvas {
                id: dashedBorder
                anchors.fill: parent
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = Qt.rgba(0, 0, 0, 0.12)
                    ctx.lineWidth = 1.2
                    ctx.setLineDash([5, 5])
                    ctx.beginPath()
                    ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 8, 8)
                    ctx.stroke()
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 12

                Text {
                    textFormat: Text.PlainText
                    text: ApiStrings.tr("titleApiParam")
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.Regular, 14)
                }
                RowLayout {
                    objectName: "parameterRow"
                    spacing: 20
                    Repeater {
                        model: [
                            ["num:", card.viewModel.numLimit],
                            ["country:", card.viewModel.itemCountry.title],
                            ["state:", card.viewModel.itemState.title],
                            ["city:", card.viewModel.itemCity.title],
                            ["zip:", card.viewModel.itemZip.title],
                            ["isp:", card.viewModel.itemISP.title]
                        ]
                        delegate: parameterPair
                    }
                    Item { Layout.fillWidth: true }
                }
                RowLayout {
                    Repeater {
                        model: [["port:", ApiStrings.tr("Start port")], ["t:", ApiStrings.tr("1=txt/2=json")]]
                        delegate: parameterPair
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        // The example requests.
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            color: ColorAsset.colorBgGuiApi
            radius: 8
            clip: true

            Flickable {
                id: examples
                objectName: "guideExamples"
                anchors.fill: parent
                anchors.margins: 12
                contentHeight: exampleColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: exampleColumn
                    width: examples.width
                    spacing: 6

                    Text {
                        textFormat: Text.PlainText
                        bottomPadding: 6
                        text: ApiStrings.tr("titleHelpApi")
                        color: Qt.rgba(1, 1, 1, 0.5)
                        font: MyFont.font(MyFont.Regular, 14)
                    }
                    Repeater {
                        model: card.viewModel.guideExamples
                        delegate: Column {
                            required property var modelData
                            width: exampleColumn.width
                            spacing: 6
                            HeaderHelpApi {
                                width: parent.width
                                title: modelData.title
                            }
                            AttributedText {
                                objectName: "exampleLine"
                                width: parent.width
                                text: JsonCodeHilighter.urlHtml(card.viewModel.urlApiDemo2, modelData.line)
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: parameterPair
        RowLayout {
            required property var modelData
            spacing: 6
            Text {
                textFormat: Text.PlainText
                text: modelData[0]
                color: ColorAsset.bgButtonColor
                font: MyFont.font(MyFont.Regular, 14)
            }
            Text {
                textFormat: Text.PlainText
                text: modelData[1]
                color: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Regular, 14)
            }
        }
    }

    // The sample reply: below the card (hidden by its clip) until a response
    // code is chosen, then over the guide.
    Rectangle {
        id: panel
        objectName: "responsePanel"
        width: card.width
        height: card.height
        y: card.viewModel.isShowFullApi ? 0 : card.height
        // Down below the card it shows nothing, and its controls are no
        // stops of Tab.
        visible: y < card.height
        color: ColorAsset.colorBgGuiApi
        radius: 8
        Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

        readonly property var detail: card.viewModel.apiResponseDetail
        readonly property bool showsJson: card.viewModel.contentTypeResponse === APIConfigViewModel.Json

        Column {
            id: panelColumn
            anchors.fill: parent
            anchors.margins: 18
            spacing: 6

            Rectangle {
                objectName: "closeHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 60
                height: 16
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.1)
                TemplateIcon {
                    anchors.centerIn: parent
                    name: "ic_arrow_down"
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.viewModel.isShowFullApi = false
                }
                Pressable {
                    controlRadius: 4
                    onPressed: card.viewModel.isShowFullApi = false
                }
            }

            Rectangle {
                objectName: "formatStrip"
                width: parent.width
                height: formatRow.implicitHeight + 16
                radius: 8
                color: Qt.rgba(0.24, 0.36, 0.51, 1)
                RowLayout {
                    id: formatRow
                    objectName: "formatRow"
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 24
                    Text {
                        textFormat: Text.PlainText
                        text: ApiStrings.tr("Content Type")
                        color: "white"
                        font: MyFont.font(MyFont.Regular, 16)
                    }
                    Item { Layout.fillWidth: true }
                    Repeater {
                        model: [[APIConfigViewModel.Json, "Json"], [APIConfigViewModel.Text, "Text"]]
                        delegate: Item {
                            id: formatOption
                            required property var modelData
                            readonly property bool chosen: card.viewModel.contentTypeResponse === modelData[0]
                            objectName: "format" + modelData[1]
                            implicitWidth: optionRow.implicitWidth
                            implicitHeight: optionRow.implicitHeight
                            Row {
                                id: optionRow
                                spacing: 8
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: "qrc:/Zantaro/Kit/icons/" + (formatOption.chosen ? "ic_check_active" : "ic_check_box") + ".svg"
                                    sourceSize: Qt.size(16, 16)
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: ApiStrings.tr(formatOption.modelData[1])
                                    color: formatOption.chosen ? "white" : Qt.rgba(1, 1, 1, 0.6)
                                    font: MyFont.font(MyFont.Regular, 14)
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: card.viewModel.contentTypeResponse = formatOption.modelData[0]
                            }
                            Pressable {
                                controlRadius: 4
                                onPressed: card.viewModel.contentTypeResponse = formatOption.modelData[0]
                            }
                        }
                    }
                }
            }

            Flickable {
                id: sample
                width: parent.width
                height: panelColumn.height - y
                clip: true
                contentHeight: (panel.showsJson ? sampleText.implicitHeight : plainText.implicitHeight) + 16
                boundsBehavior: Flickable.StopAtBounds

                AttributedText {
                    id: sampleText
                    objectName: "sampleJson"
                    visible: panel.showsJson
                    x: 16
                    y: 16
                    width: sample.width - 32
                    text: JsonCodeHilighter.jsonHtml(panel.detail && panel.detail.json ? panel.detail.json : "{}")
                }
                Text {
                    id: plainText
                    objectName: "sampleText"
                    textFormat: Text.PlainText
                    visible: !panel.showsJson
                    x: 16
                    y: 16
                    width: sample.width - 32
                    wrapMode: Text.Wrap
                    text: panel.detail && panel.detail.text ? panel.detail.text : ""
                    color: "white"
                    font: MyFont.font(MyFont.Regular, 16)
                }
            }
        }
    }
}
