// The new-version dialog: the offered version's name and change log, "Skip
// this version", "Install on Next Launch" and "Update Now". While forced, only
// "Update Now" does anything and the other two are drawn at half strength.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Update

Item {
    id: dialog

    property bool isForce: false

    signal tapClose
    signal tapDownload

    implicitWidth: 590
    implicitHeight: 340

    ForceUpdateViewModel {
        id: model
    }

    SoftShadow {
        anchors.fill: card
        color: ColorAsset.primaryColor
        strength: 0.1
        blur: 3
        offsetY: 1
        radius: 8
    }

    Rectangle {
        id: card
        objectName: "forceUpdateCard"
        anchors.fill: parent
        radius: 8
        color: ColorAsset.colorF8F9FD
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                objectName: "header"
                color: "white"
                Layout.fillWidth: true
                Layout.preferredHeight: 52

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    spacing: 16

                    Text {
                        objectName: "title"
                        text: model.titleText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: MyFont.font(MyFont.SemiBold, 16)
                        Layout.fillWidth: true
                    }

                    Item {
                        objectName: "closeIcon"
                        visible: !dialog.isForce
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20

                        TemplateIcon {
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            name: "ic_close"
                            color: ColorAsset.primaryColor
                        }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: dialog.tapClose()
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                SoftShadow {
                    anchors.fill: panel
                    color: ColorAsset.primaryColor
                    strength: 0.1
                    blur: 3
                    offsetY: 1
                    radius: 8
                }

                Rectangle {
                    id: panel
                    objectName: "changeLogPanel"
                    anchors.fill: parent
                    anchors.margins: 18
                    radius: 8
                    color: "white"

                    ChangeLogView {
                        objectName: "changeLog"
                        anchors.fill: parent
                        anchors.margins: 15
                        listData: model.changeLogLines
                    }
                }
            }

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.bottomMargin: 18

                Text {
                    objectName: "skipText"
                    textFormat: Text.PlainText
                    text: model.skipText
                    font: MyFont.font(MyFont.SemiBold, 13)
                    color: ColorAsset.primaryColor
                    opacity: dialog.isForce ? 0.5 : 1
                    leftPadding: 16
                    Layout.alignment: Qt.AlignVCenter

                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (dialog.isForce)
                                return
                            model.skipThisVersion()
                            dialog.tapClose()
                        }
                    }
                }

                Item { Layout.fillWidth: true }

                ButtonCTAStyle {
                    objectName: "installLaterButton"
                    text: model.installLaterText
                    bgColor: ColorAsset.colorE2E5EA
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: model.installLaterText
                        font: MyFont.font(MyFont.Regular, 14)
                        // Half strength through the colour: the button owns the label's opacity.
                        color: Qt.rgba(ColorAsset.primaryColor.r, ColorAsset.primaryColor.g,
                                       ColorAsset.primaryColor.b, dialog.isForce ? 0.5 : 1)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: {
                        if (!dialog.isForce)
                            dialog.tapClose()
                    }
                }

                Item { Layout.preferredWidth: 8 }

                ButtonCTAStyle {
                    objectName: "updateNowButton"
                    text: model.updateNowText
                    bgColor: ColorAsset.bgButtonColor
                    onClicked: dialog.tapDownload()
                }

                Item { Layout.preferredWidth: 16 }
            }
        }
    }
}
