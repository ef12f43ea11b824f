// The API pane: the title with Tips, the filters, the API port with the
// example request line and Copy, the API guide card, the bar of sample
// replies, and "API Proxy History" and Restart. Most actions need a signed-in
// user; signed out they ask for a sign-in instead, tested at the moment of
// the action.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Api

Item {
    id: screen
    objectName: "APIConfigView"

    property APIConfigViewModel viewModel
    // Opens a web page; tests replace it.
    property var openUrl: url => WebPages.open(url)

    signal tapHistory
    signal showLogin

    // Runs `action` for a signed-in user, otherwise asks for a sign-in.
    function guarded(action) {
        if (screen.viewModel.isSignedIn())
            action()
        else
            screen.showLogin()
    }

    Component.onCompleted: viewModel.appear()
    Component.onDestruction: viewModel.disappear()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        RowLayout {
            Layout.bottomMargin: 20
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: ApiStrings.tr("titleApi")
                color: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Medium, 25)
            }
            Item { Layout.preferredWidth: 20 }
            ButtonCTAStyle {
                objectName: "tipsButton"
                bgColor: ColorAsset.bgTipColor
                radius: 8
                contentItem: Row {
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:/Zantaro/Kit/icons/ic_tip_api.svg"
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: ApiStrings.tr("titleTips")
                        color: "black"
                        font: MyFont.font(MyFont.Regular, 14)
                    }
                }
                onClicked: screen.openUrl(ApiStrings.apiGuidePage())
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            objectName: "filterRow"
            Layout.fillWidth: true
            Layout.bottomMargin: 20
            spacing: 12
            Repeater {
                model: ["Country", "State", "City", "Zip", "ISP"]
                delegate: SearchItemView {
                    id: picker
                    required property string modelData
                    objectName: "picker" + modelData
                    Layout.fillWidth: true
                    title: screen.viewModel["item" + modelData]
                    isForcus: anchor.isForcus
                    onTapClear: screen.viewModel["clear" + modelData]()
                    DropDownInputItem {
                        id: anchor
                        objectName: "anchor" + picker.modelData
                        anchors.fill: parent
                        items: screen.viewModel["list" + picker.modelData]
                        maxHeight: 160
                        itemSeleted: picker.title ? picker.title.value : ""
                        onSelectedItem: item => screen.guarded(() => screen.viewModel["select" + picker.modelData](item))
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: ColorAsset.colorEEF1F4
            radius: 8

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 18
                anchors.rightMargin: 18
                anchors.topMargin: 16
                anchors.bottomMargin: 16
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Text {
                        textFormat: Text.PlainText
                        text: ApiStrings.tr("titleApiPort")
                        color: ColorAsset.primaryColor
                        font: MyFont.font(MyFont.Regular, 14)
                    }
                    Rectangle {
                        Layout.preferredWidth: 115 + 18 + 10
                        Layout.preferredHeight: 36
                        radius: 8
                        color: "white"
                        border.width: 1.2
                        border.color: portField.activeFocus ? ColorAsset.bgButtonColor : "white"

                        Text {
                            objectName: "portPlaceholder"
                            textFormat: Text.PlainText
                            anchors.fill: portField
                            verticalAlignment: Text.AlignVCenter
                            text: "Ex: 10101"
                            color: "gray"
                            font: portField.font
                            opacity: portField.text.length === 0 ? 1 : 0
                        }
                        TextInput {
                            id: portField
                            objectName: "portField"
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 19
                            verticalAlignment: TextInput.AlignVCenter
                            clip: true
                            text: screen.viewModel.apiPort
                            color: ColorAsset.primaryColor
                            selectionColor: ColorAsset.primaryColor
                            selectedTextColor: "white"
                            font: MyFont.font(MyFont.Regular, 14)
                            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                            onTextEdited: screen.viewModel.onPortTextChanged(text)
                            // A stop of Tab between the filters and Copy while
                            // signed in, reached with its accent border and its
                            // text selected, so typing replaces the port.
                            activeFocusOnTab: GlobalAppStates.isLogin
                            // Signed out, the field never keeps the caret: a
                            // click asks for a sign-in instead.
                            activeFocusOnPress: false
                            TapHandler {
                                onTapped: {
                                    if (screen.viewModel.isSignedIn())
                                        portField.forceActiveFocus()
                                    else
                                        screen.showLogin()
                                }
                            }
                            onActiveFocusChanged: {
                                if (activeFocus && !screen.viewModel.isSignedIn()) {
                                    focus = false
                                    screen.showLogin()
                                } else if (activeFocus && KeyboardFocus.keyboardInUse) {
                                    selectAll()
                                }
                            }
                        }
                    }
                    Item { Layout.preferredWidth: 10 }
                    Text {
                        textFormat: Text.PlainText
                        text: ApiStrings.tr("titleUrl")
                        color: ColorAsset.primaryColor
                        font: MyFont.font(MyFont.Regular, 14)
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 36
                        radius: 8
                        color: "white"
                        Text {
                            objectName: "urlLine"
                            textFormat: Text.PlainText
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            text: screen.viewModel.urlApi
                            color: ColorAsset.primaryColor
                            font: MyFont.font(MyFont.Regular, 14)
                        }
                    }
                    ButtonCTAStyle {
                        id: copyButton
                        objectName: "copyButton"
                        bgColor: ColorAsset.bgButtonColor
                        radius: 8
                        contentItem: Row {
                            spacing: 8
                            TemplateIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: screen.viewModel.isCopied ? "ic_copy_success" : "ic_copy"
                                color: "white"
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: ApiStrings.tr("titleCopy")
                                color: "white"
                                font: MyFont.font(MyFont.Regular, 14)
                            }
                        }
                        onClicked: screen.guarded(() => screen.viewModel.copyToPasteboard())
                    }
                }

                // Why the API does not serve the port asked for, and who holds it.
                Text {
                    objectName: "apiState"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: screen.viewModel.apiState
                    color: ColorAsset.errorColor
                    font: MyFont.font(MyFont.Regular, 13)
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    SoftShadow {
                        anchors.fill: guideCard
                        radius: 10
                        blur: 6
                        strength: 0.06
                    }
                    ApiGUIView {
                        id: guideCard
                        anchors.fill: parent
                        viewModel: screen.viewModel
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    // Its scrolling row fills the bar's height, never the box's;
                    // it leaves room round the buttons for a ring.
                    Layout.fillHeight: false
                    Layout.preferredHeight: 44
                    Layout.topMargin: 12
                    spacing: 12
                    Text {
                        textFormat: Text.PlainText
                        text: ApiStrings.tr("titleResponse")
                        color: ColorAsset.primaryColor
                        font: MyFont.font(MyFont.Regular, 14)
                    }
                    Flickable {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        contentWidth: responseCodes.implicitWidth + 2 * responseCodes.x
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        Row {
                            id: responseCodes
                            objectName: "responseCodes"
                            x: 4
                            height: parent.height
                            spacing: 12
                            Repeater {
                                model: screen.viewModel.apiResponseDoc
                                delegate: ButtonCTAStyle {
                                    required property var modelData
                                    required property int index
                                    readonly property bool success: modelData.type === "success"
                                    // isShowFullApi changes with the chosen index, so the
                                    // mark follows every choice.
                                    readonly property bool selected: screen.viewModel.isShowFullApi
                                                                     && screen.viewModel.isResponseDocSelected(index)
                                    objectName: "responseCode" + index
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.title
                                    radius: 8
                                    bgColor: {
                                        const tint = success ? ColorAsset.bgButtonColor : ColorAsset.colorF46F1E
                                        return selected ? tint : Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                                    }
                                    foregroundColor: selected ? "white"
                                                              : (success ? ColorAsset.primaryColor : ColorAsset.colorA94014)
                                    onClicked: screen.viewModel.selectResponseDoc(index)
                                }
                            }
                        }
                    }
                }
            }
        }

        Item { Layout.preferredHeight: 16 - 8 }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            ButtonCTAStyle {
                objectName: "historyButton"
                text: ApiStrings.tr("titleApiHistory")
                bgColor: Qt.rgba(ColorAsset.primaryColor.r, ColorAsset.primaryColor.g, ColorAsset.primaryColor.b, 0.08)
                foregroundColor: ColorAsset.primaryColor
                radius: 8
                onClicked: screen.guarded(() => screen.tapHistory())
            }
            ButtonCTAStyle {
                objectName: "restartButton"
                text: ApiStrings.tr("titleRestart")
                bgColor: ColorAsset.bgButtonColor
                radius: 8
                onClicked: screen.guarded(() => screen.viewModel.callRestart())
            }
        }
    }
}
