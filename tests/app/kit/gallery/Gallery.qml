// Every piece of the interface kit on one page, for reviewers to look at.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Window {
    id: window
    width: 1780
    height: 1740
    visible: true
    color: ColorAsset.backgroundColor
    title: "Zantaro kit gallery"
    // When kit_gallery grabs the page, in ms after the first frame: late
    // enough for the animated pieces (AnimationGallery.qml) to be mid-way.
    property int grabDelay: 1200

    component Heading: Text {
        font: MyFont.font(MyFont.SemiBold, 15)
        color: ColorAsset.primaryColor
        Layout.topMargin: 6
    }

    component Caption: Text {
        font: MyFont.font(MyFont.Regular, 11)
        color: ColorAsset.titleTableColor
    }

    component ButtonLabel: Text {
        font: MyFont.font(MyFont.Regular, 14)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        height: 1020
        spacing: 28

        // Column 1: type, colours, buttons, toggles.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 440
            Layout.fillWidth: false
            spacing: 8

            Heading { text: "MyFont" }
            Repeater {
                model: [
                    { style: MyFont.Regular, name: "Regular" },
                    { style: MyFont.Medium, name: "Medium" },
                    { style: MyFont.SemiBold, name: "SemiBold" },
                    { style: MyFont.Bold, name: "Bold" },
                    { style: MyFont.Black, name: "Black" }
                ]
                Text {
                    text: modelData.name + " 18 - Forward port 60001 to proxy"
                    font: MyFont.font(modelData.style, 18)
                    color: ColorAsset.primaryColor
                }
            }

            Heading { text: "ColorAsset" }
            GridLayout {
                columns: 3
                columnSpacing: 6
                rowSpacing: 4
                Repeater {
                    model: ["shadowColor", "primaryColor", "bgButtonColor", "bgBlurColor",
                        "borderTextFieldColor", "toggleDisableColor", "titleTableColor", "backgroundColor",
                        "colorTextGui", "colorBgGuiApi", "colorF8F9FD", "backgroundButtonDisable",
                        "colorA3A5A9", "colorE2E5EA", "colorF46F1E", "bgHeader", "errorColor",
                        "colorGetMethod", "colorPostMethod", "colorA94014", "colorEEF1F4",
                        "bgSelectProxyColor", "color1D1E1F2E", "successColor", "borderButtonColor",
                        "colorF5F7F9", "bgRightClickActive", "buttonRetryColor", "bgTipColor", "tabbarColor"]
                    RowLayout {
                        spacing: 4
                        Layout.preferredWidth: 134
                        Layout.maximumWidth: 134
                        Rectangle {
                            width: 16
                            height: 16
                            radius: 4
                            color: ColorAsset[modelData]
                            border.color: "#33000000"
                            border.width: 1
                        }
                        Caption {
                            text: modelData
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Heading { text: "ButtonCTAStyle: filled, pressed, disabled, light, tinted" }
            Flow {
                spacing: 10
                Layout.fillWidth: true
                ButtonCTAStyle {
                    text: "Forward"
                    foregroundColor: "white"
                }
                ButtonCTAStyle {
                    text: "Pressed"
                    down: true
                }
                ButtonCTAStyle {
                    text: "Disabled"
                    enabled: false
                }
                ButtonCTAStyle {
                    bgColor: "white"
                    borderWidth: 1
                    borderColor: Qt.rgba(0, 0, 0, 0.1)
                    contentItem: ButtonLabel { text: "Cancel"; color: "black" }
                }
                ButtonCTAStyle {
                    bgColor: Qt.rgba(ColorAsset.primaryColor.r, ColorAsset.primaryColor.g, ColorAsset.primaryColor.b, 0.08)
                    bgColorDissable: Qt.rgba(ColorAsset.color1D1E1F2E.r, ColorAsset.color1D1E1F2E.g, ColorAsset.color1D1E1F2E.b, 0.18)
                    foregroundColor: ColorAsset.primaryColor
                    text: "Copy"
                }
            }

            Heading { text: "ButtonCTAInfinityStyle and ButtonCTACustomStyle (full width)" }
            ButtonCTAInfinityStyle {
                text: "Sign in"
            }
            ButtonCTAInfinityStyle {
                text: "Sign in (disabled)"
                enabled: false
                bgColorDissable: Qt.rgba(ColorAsset.bgButtonColor.r, ColorAsset.bgButtonColor.g, ColorAsset.bgButtonColor.b, 0.4)
            }
            RowLayout {
                spacing: 10
                ButtonCTACustomStyle { text: "Test"; bgColor: ColorAsset.successColor }
                ButtonCTACustomStyle { text: "Retry"; bgColor: ColorAsset.buttonRetryColor }
                ButtonCTACustomStyle {
                    bgColor: ColorAsset.colorE2E5EA
                    contentItem: ButtonLabel { text: "Free"; color: ColorAsset.primaryColor }
                }
            }

            Heading { text: "CustomToggle: off, on, 40 wide on" }
            RowLayout {
                spacing: 16
                CustomToggle { isOn: false }
                CustomToggle { isOn: true }
                CustomToggle { isOn: true; Layout.preferredWidth: 40 }
                Caption { text: "(click catcher below: a grey box the catcher covers)" }
            }
            Rectangle {
                Layout.preferredWidth: 240
                Layout.preferredHeight: 28
                color: ColorAsset.colorEEF1F4
                radius: 8
                Caption {
                    anchors.centerIn: parent
                    text: "RightClickableView over this row"
                }
                RightClickableView {
                    anchors.fill: parent
                    userData: "row 1"
                }
            }
        }

        // Column 2: banners and attributed text.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 380
            Layout.fillWidth: false
            spacing: 8

            Heading { text: "AppAlertView: success, error, info, warning, long" }
            AppAlertView {
                Layout.fillWidth: true
                type: AppAlertType.Success
                message: "Apply setting success"
            }
            AppAlertView {
                Layout.fillWidth: true
                type: AppAlertType.Error
                message: "Some ports are already in use by other programs"
            }
            AppAlertView {
                Layout.fillWidth: true
                type: AppAlertType.Info
                message: "Older forwards of the same proxies ended: 60003 (its proxy went to 60010)"
            }
            AppAlertView {
                Layout.fillWidth: true
                type: AppAlertType.Warning
                message: "Warning looks like an error"
            }
            AppAlertView {
                Layout.fillWidth: true
                type: AppAlertType.Error
                message: "The API port is already in use. Please change to another port and try again"
            }

            Heading { text: "AttributedText (300 wide)" }
            Rectangle {
                Layout.preferredWidth: 300
                Layout.preferredHeight: attributed.height
                color: "white"
                AttributedText {
                    id: attributed
                    width: 300
                    text: "Send <b>GET</b> requests to <a href=\"https://example.com/api\">the local API</a> on port 10101; "
                          + "each request line appears in <i>the history</i>."
                }
            }
        }

        // Column 3: popups over a dimmed backdrop.
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: ColorAsset.bgBlurColor
            radius: 8

            ColumnLayout {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 16
                spacing: 16

                PopupConfirmView {
                    Layout.alignment: Qt.AlignHCenter
                    title: "The port is not available"
                    desc: "Do you want to disable the program currently using this port?"
                    titleButton: "Yes"
                    titleCancel: "Cancel"
                }
                PopupShareCodeView {
                    Layout.alignment: Qt.AlignHCenter
                    title: "Use Share Code"
                    placeHolder: "Please enter your Share Code"
                }
                PopupShareCodeView {
                    id: noteCard
                    Layout.alignment: Qt.AlignHCenter
                    title: "Note"
                    placeHolder: "Please enter your note"
                    shareCodeTxt: "Office proxy, Dallas"
                }
                PopupAcceptView {
                    Layout.alignment: Qt.AlignHCenter
                    title: "You are Up-to-date"
                    desc: "You are using the latest version of Zantaro."
                    titleButton: "Got it"
                }
            }
        }

        // Column 4: animated pieces, caught mid-animation.
        AnimationGallery {
            grabAt: window.grabDelay
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 340
            Layout.fillWidth: false
        }
    }

    // Dropdowns, search fields, the sortable table and the context menu.
    ListsGallery {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        height: 660
    }

    DropdownMenuProvider {
        anchors.fill: parent
        animated: false
    }
}
