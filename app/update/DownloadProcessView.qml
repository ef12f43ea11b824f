// The download progress popup: the version being installed, a progress bar,
// the status line, the percentage and Cancel. Half a second after it shows it
// starts the update through its own model; it reports the outcome through
// its signals and draws nothing but the model's fields.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Update

Rectangle {
    id: popup

    // The model's working parts, for the window's tests.
    readonly property alias viewModel: model

    signal downloadDone
    signal downloadFail(string reason)
    signal cancelled

    implicitWidth: 588
    implicitHeight: 215
    radius: 16
    color: "white"

    DownloadProcessViewModel {
        id: model
    }

    Timer {
        interval: 500
        running: true
        onTriggered: model.start()
    }

    Connections {
        target: AppEvents
        function onPosted(name, info) {
            if (name === "downloadDone")
                popup.downloadDone()
            else if (name === "downloadFail")
                popup.downloadFail(info.reason === undefined ? "" : info.reason)
        }
    }

    Component.onDestruction: model.stopWatchdog()

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 42
        anchors.bottomMargin: 42
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 0

        Image {
            source: "qrc:/Zantaro/Update/icons/ic_update.svg"
            sourceSize: Qt.size(40, 40)
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignTop
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            Text {
                objectName: "title"
                text: model.titleText
                textFormat: Text.PlainText
                font: MyFont.font(MyFont.SemiBold, 24)
                wrapMode: Text.Wrap
                maximumLineCount: 5
                leftPadding: 20
                Layout.fillWidth: true
            }

            Text {
                objectName: "desc"
                textFormat: Text.PlainText
                text: model.descText
                font: MyFont.font(MyFont.Regular, 14)
                color: ColorAsset.titleTableColor
                wrapMode: Text.Wrap
                maximumLineCount: 5
                leftPadding: 20
                topPadding: 5
                Layout.fillWidth: true
            }

            Item { Layout.preferredHeight: 24 }

            Rectangle {
                id: track
                objectName: "progressTrack"
                color: Qt.rgba(228 / 255, 232 / 255, 237 / 255, 1)
                radius: 3
                clip: true
                Layout.leftMargin: 20
                Layout.preferredWidth: 392
                Layout.preferredHeight: 8

                // The share done, from the left edge, with round ends.
                Rectangle {
                    objectName: "progressFill"
                    visible: !model.indeterminate && model.percent >= 1
                    width: track.width * Math.max(0.001, Math.min(1, model.percent / 100))
                    height: track.height
                    radius: height / 2
                    color: ColorAsset.bgButtonColor
                }

                // Without a known length: a segment that keeps moving.
                Rectangle {
                    id: sweep
                    objectName: "progressSweep"
                    visible: model.indeterminate
                    width: track.width / 4
                    height: track.height
                    radius: height / 2
                    color: ColorAsset.bgButtonColor

                    NumberAnimation on x {
                        running: sweep.visible
                        loops: Animation.Infinite
                        from: -sweep.width
                        to: track.width
                        duration: 1200
                    }
                }
            }

            Item { Layout.preferredHeight: 12 }

            RowLayout {
                spacing: 6
                Layout.fillWidth: false
                Layout.preferredWidth: 392 + 20

                Text {
                    objectName: "status"
                    text: model.stateString
                    textFormat: Text.PlainText
                    font: MyFont.font(MyFont.Regular, 14)
                    color: Qt.rgba(167 / 255, 167 / 255, 171 / 255, 1)
                    elide: Text.ElideRight
                    leftPadding: 20
                    Layout.fillWidth: true
                }

                Text {
                    objectName: "percent"
                    textFormat: Text.PlainText
                    visible: !model.indeterminate
                    text: model.percent + "%"
                    font: MyFont.font(MyFont.Regular, 14)
                    color: ColorAsset.primaryColor
                }
            }
        }

        ColumnLayout {
            spacing: 0
            Layout.fillHeight: true

            Item { Layout.fillHeight: true }

            ButtonCTAStyle {
                objectName: "cancelButton"
                text: model.cancelText
                bgColor: ColorAsset.colorE2E5EA
                Layout.topMargin: 4
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: model.cancelText
                    font: MyFont.font(MyFont.Regular, 14)
                    // Half strength through the colour: the button owns the label's opacity.
                    color: Qt.rgba(ColorAsset.primaryColor.r, ColorAsset.primaryColor.g,
                                   ColorAsset.primaryColor.b, model.isDisableCancel ? 0.5 : 1)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    if (model.isDisableCancel)
                        return
                    popup.cancelled()
                    model.cancel()
                }
            }
        }
    }

    KeyboardEntry {}
}
