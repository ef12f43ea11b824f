// The forwarded-ports popup: a white card with the title, the Test control
// (its progress drawn behind the button), "Free All", "Copy All", a note on
// the saved forwards that wait for their port, and the table of every port
// of the range. It makes its own model, which loads the
// rows, and goes with it when the popup closes. Opened from the keyboard,
// it takes it on its close icon.
import QtQuick
import Zantaro.Kit
import Zantaro.Home

Rectangle {
    id: popup

    property alias viewModel: model
    signal tapClose

    width: 930
    height: 555
    radius: 8
    color: "white"
    clip: true

    ProxyForwardListViewModel {
        id: model
    }

    KeyboardEntry {}

    Column {
        x: 20
        y: 20
        width: 890
        spacing: 0

        // The close row.
        Item {
            width: parent.width
            height: close.height + 15
            Image {
                id: close
                objectName: "closeIcon"
                anchors.right: parent.right
                source: "qrc:/Zantaro/Kit/icons/ic_close.svg"
                sourceSize: Qt.size(14, 14)
            }
            MouseArea {
                anchors.right: parent.right
                width: close.width + 10
                height: parent.height
                onClicked: popup.tapClose()
                Pressable {
                    objectName: "closeKeys"
                    controlRadius: 4
                    onPressed: popup.tapClose()
                }
            }
        }

        // The header row.
        Item {
            width: parent.width
            height: 32 + 20
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: actions.verticalCenter
                text: HomeStrings.tr("titleForwardList")
                // The window ground colour is light in this palette; the title takes the text colour.
                color: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Medium, 23)
            }
            Row {
                id: actions
                anchors.right: parent.right
                height: 32
                spacing: 10

                // Test: the progress lies behind a clear button.
                Item {
                    width: 78
                    height: 32
                    TestLoadingView {
                        id: progress
                        objectName: "testProgress"
                        anchors.fill: testButton
                        progress: model.testProgress
                        color: Qt.rgba(0.248, 0.85, 0.649, 1)
                        bgColor: Qt.rgba(0.149, 0.494, 0.925, 1)
                        Behavior on progress {
                            enabled: model.isTesting
                            NumberAnimation { duration: 200 }
                        }
                    }
                    ButtonCTAStyle {
                        id: testButton
                        objectName: "testButton"
                        anchors.bottom: parent.bottom
                        width: 78
                        height: 32
                        topPadding: 0
                        bottomPadding: 0
                        text: model.isTesting || model.isTestDone ? "" : HomeStrings.tr("titleTest")
                        bgColor: "transparent"
                        onClicked: model.testProxies()
                    }
                }

                ButtonCTAStyle {
                    objectName: "freeAllButton"
                    height: 32
                    topPadding: 0
                    bottomPadding: 0
                    text: HomeStrings.tr("titleFreeAll")
                    foregroundColor: "black"
                    bgColor: "white"
                    onClicked: model.freeAllPorts()
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        border.width: 1.2
                        border.color: Qt.rgba(0, 0, 0, 0.1)
                    }
                }

                ButtonCTACustomStyle {
                    objectName: "copyAllButton"
                    width: 82
                    height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    topPadding: 0
                    bottomPadding: 0
                    text: model.showCopySuccess ? "Copied" : HomeStrings.tr("titleCopyAll")
                    bgColor: model.showCopySuccess ? ColorAsset.successColor : ColorAsset.bgButtonColor
                    onClicked: model.copyAll()
                }
            }
        }

        // The saved forwards that wait for their port, and who holds each.
        // Hidden, it takes no room in the column; shown, its own height (a
        // height bound to the wrapped text's would loop).
        Text {
            objectName: "waitingNote"
            visible: model.waitingNote !== ""
            width: parent.width
            bottomPadding: 10
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: model.waitingNote
            color: ColorAsset.primaryColor
            font: MyFont.font(MyFont.Regular, 13)
        }

        GTableView {
            id: table
            objectName: "forwardTable"
            width: parent.width
            height: 515 - y
            viewModel: model
            isEnableRightClick: false
            rowItemBuilder: Component {
                ProxyListForwardView {
                    onTapCopy: model.copyAddress(rowIndex)
                    onTapCopyBindIp: model.copyBindIp(rowIndex)
                    onTapFree: {
                        // Its Free goes with the port: the keyboard goes on to the next row.
                        table.rowDone(rowIndex)
                        model.freePort(rowIndex)
                    }
                }
            }
            onActionSort: (column, state) => model.sortByHeader(column, state)
        }
    }

    // The decoration strip over the bottom of the card; it takes no input.
    Image {
        anchors.bottom: parent.bottom
        width: parent.width - 15
        height: 78
        source: "icons/l_effect.svg"
        fillMode: Image.Stretch
    }
}
