// How an update request ended: "You are Up-to-date" (350 wide), or the
// failure card (590 wide) with its close icon, why it failed, Retry and
// Cancel.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Update

Item {
    id: card

    property bool isSuccess: false
    // Why the update failed, shown under the description as plain text.
    property string reason: ""

    signal tapClose
    signal retry

    implicitWidth: isSuccess ? 350 : 590
    implicitHeight: 215

    SoftShadow {
        anchors.fill: body
        color: ColorAsset.primaryColor
        strength: 0.1
        blur: 3
        offsetY: 1
        radius: 8
    }

    Rectangle {
        id: body
        objectName: "resultCard"
        anchors.fill: parent
        radius: 8
        color: "white"
        clip: true

        PopupAcceptView {
            objectName: "upToDate"
            visible: card.isSuccess
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            implicitWidth: card.width - 36
            title: UpdateTexts.upToDateTitle
            desc: UpdateTexts.upToDateDesc
            titleButton: UpdateTexts.gotIt
            onConfirm: card.tapClose()
        }

        ColumnLayout {
            objectName: "failure"
            visible: !card.isSuccess
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.fillWidth: true

                Item { Layout.fillWidth: true }

                Item {
                    objectName: "closeIcon"
                    Layout.preferredWidth: 12 + 30
                    Layout.preferredHeight: 12 + 30

                    TemplateIcon {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        name: "ic_close"
                        color: ColorAsset.primaryColor
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: card.tapClose()
                    }
                    Pressable {
                        controlRadius: 4
                        onPressed: card.tapClose()
                    }
                }
            }

            RowLayout {
                spacing: 20
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.alignment: Qt.AlignTop

                Image {
                    source: "qrc:/Zantaro/Update/icons/ic_download_fail.svg"
                    sourceSize: Qt.size(64, 64)
                    Layout.alignment: Qt.AlignTop
                }

                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true

                    Text {
                        objectName: "failTitle"
                        textFormat: Text.PlainText
                        text: UpdateTexts.titleUpdateFail
                        color: ColorAsset.primaryColor
                        font: MyFont.font(MyFont.Medium, 23)
                        bottomPadding: 8
                        Layout.fillWidth: true
                    }

                    Text {
                        objectName: "failDesc"
                        textFormat: Text.PlainText
                        text: UpdateTexts.descUpdateFail
                        color: ColorAsset.titleTableColor
                        font: MyFont.font(MyFont.Regular, 14)
                        wrapMode: Text.Wrap
                        bottomPadding: card.reason === "" ? 30 : 6
                        Layout.fillWidth: true
                    }

                    // In the room the description leaves below it.
                    Text {
                        objectName: "failReason"
                        visible: card.reason !== ""
                        text: card.reason
                        textFormat: Text.PlainText
                        color: ColorAsset.titleTableColor
                        font: MyFont.font(MyFont.Regular, 11)
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        bottomPadding: 10
                        Layout.fillWidth: true
                    }

                    RowLayout {
                        spacing: 12
                        Layout.fillWidth: true

                        Item { Layout.fillWidth: true }

                        CTAButton {
                            objectName: "retryButton"
                            text: UpdateTexts.titleRetry
                            bgColor: ColorAsset.buttonRetryColor
                            foregroundColor: ColorAsset.bgButtonColor
                            Layout.preferredWidth: 120
                            onClicked: card.retry()
                        }

                        CTAButton {
                            objectName: "cancelButton"
                            text: UpdateTexts.titleCancel
                            bgColor: ColorAsset.colorE2E5EA
                            foregroundColor: ColorAsset.primaryColor
                            Layout.preferredWidth: 120
                            onClicked: card.tapClose()
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true }
        }
    }

    KeyboardEntry {}
}
