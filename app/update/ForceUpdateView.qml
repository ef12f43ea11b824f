// The new-version dialog: the offered version's name and change log, "Skip
// this version", "Install on Next Launch" and "Update Now". While forced, only
// "Update Now" does anything and the other two are drawn at half strength.
// A copy that cannot update itself offers only what can happen here: it says
// why, gives the package's address to copy when the service names one, and
// offers "Close" in place of "Install on Next Launch" and "Update Now".
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Update

Item {
    id: dialog

    property bool isForce: false
    // Forced, and this copy can do what is asked.
    readonly property bool forced: isForce && model.canUpdate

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
                        visible: !dialog.forced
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
                        Pressable {
                            controlRadius: 4
                            onPressed: dialog.tapClose()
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

            // Why this copy cannot take the update, where "Update Now" would be.
            Text {
                objectName: "cannotUpdateText"
                visible: !model.canUpdate
                text: model.cannotUpdateText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font: MyFont.font(MyFont.Regular, 13)
                color: ColorAsset.primaryColor
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.bottomMargin: 10
            }

            // The package to install by hand, to copy.
            RowLayout {
                objectName: "packageRow"
                visible: !model.canUpdate && model.packageAddress !== ""
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.bottomMargin: 10

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    radius: 8
                    color: "white"

                    TextInput {
                        objectName: "packageAddress"
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        verticalAlignment: TextInput.AlignVCenter
                        text: model.packageAddress
                        readOnly: true
                        selectByMouse: true
                        clip: true
                        font: MyFont.font(MyFont.Regular, 13)
                        color: ColorAsset.primaryColor
                    }
                }

                ButtonCTAStyle {
                    objectName: "copyPackageAddress"
                    text: model.packageAddressCopied ? "Copied" : "Copy"
                    bgColor: ColorAsset.colorE2E5EA
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: model.packageAddressCopied ? "Copied" : "Copy"
                        font: MyFont.font(MyFont.Regular, 14)
                        color: ColorAsset.primaryColor
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: model.copyPackageAddress()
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
                    opacity: dialog.forced ? 0.5 : 1
                    leftPadding: 16
                    Layout.alignment: Qt.AlignVCenter

                    function press() {
                        if (dialog.forced)
                            return
                        model.skipThisVersion()
                        dialog.tapClose()
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: parent.press()
                    }
                    Pressable {
                        controlRadius: 4
                        enabled: !dialog.forced
                        onPressed: parent.press()
                    }
                }

                Item { Layout.fillWidth: true }

                ButtonCTAStyle {
                    objectName: "installLaterButton"
                    visible: model.canUpdate
                    text: model.installLaterText
                    bgColor: ColorAsset.colorE2E5EA
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: model.installLaterText
                        font: MyFont.font(MyFont.Regular, 14)
                        // Half strength through the colour: the button owns the label's opacity.
                        color: Qt.rgba(ColorAsset.primaryColor.r, ColorAsset.primaryColor.g,
                                       ColorAsset.primaryColor.b, dialog.forced ? 0.5 : 1)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: {
                        if (!dialog.forced)
                            dialog.tapClose()
                    }
                }

                ButtonCTAStyle {
                    objectName: "closeOfferButton"
                    visible: !model.canUpdate
                    text: model.closeText
                    bgColor: ColorAsset.bgButtonColor
                    onClicked: dialog.tapClose()
                }

                Item {
                    visible: model.canUpdate
                    Layout.preferredWidth: 8
                }

                ButtonCTAStyle {
                    objectName: "updateNowButton"
                    visible: model.canUpdate
                    text: model.updateNowText
                    bgColor: ColorAsset.bgButtonColor
                    onClicked: dialog.tapDownload()
                }

                Item { Layout.preferredWidth: 16 }
            }
        }
    }

    KeyboardEntry {}
}
