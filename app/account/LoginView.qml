// The sign-in card: sign-in and sign-up tabs with the e-mail and password
// inputs, the consent switch on the sign-up tab, and sign-in with Google. It
// lays out and binds; the model does every check and request. The card never
// closes itself: it emits `tapClose` (close icon, backdrop, a completed
// sign-in) and its host hides it.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Account

Item {
    id: card
    objectName: "loginView"

    // 0: sign in, 1: sign up. Switching tabs resets nothing.
    property alias indexSelected: tabbar.index
    readonly property alias viewModel: model
    property url forgotPasswordUrl: "https://www.zantaro.com/forgot-password"

    signal tapClose

    // Return in any input and the primary button both end here; Return does
    // not look at whether the button is enabled.
    function submit() {
        if (indexSelected === 0) model.signIn()
        else model.signUp()
    }

    LoginViewModel {
        id: model
        onSignedIn: card.tapClose()
    }

    // The model knows which input has the focus (it colours nothing itself).
    Binding { target: model; property: "isEditingEmail"; value: emailBox.editing }
    Binding { target: model; property: "isEditingPassword"; value: passwordBox.editing }
    Binding { target: model; property: "isEditingConfirmPassword"; value: confirmBox.editing }

    Rectangle {
        objectName: "loginBackdrop"
        anchors.fill: parent
        color: ColorAsset.bgBlurColor
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: card.tapClose()
        }
    }

    Rectangle {
        id: panel
        objectName: "loginPanel"
        anchors.centerIn: parent
        width: 378
        height: card.indexSelected === 0 ? 500 : 587
        radius: 8
        color: "white"
        clip: true
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        // Clicks on the panel stay on the panel.
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Image {
                objectName: "loginClose"
                Layout.alignment: Qt.AlignRight
                Layout.margins: 15
                source: "qrc:/Zantaro/Kit/icons/ic_close.svg"
                sourceSize: Qt.size(14, 14)
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -15
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.tapClose()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 30
                    spacing: 0
                    Image {
                        source: "icons/ic_logo_app.svg"
                        sourceSize: Qt.size(42, 42)
                        Layout.preferredWidth: 42
                        Layout.preferredHeight: 42
                    }
                    Item { Layout.fillWidth: true }
                    LoginTabbarView {
                        id: tabbar
                        objectName: "loginTabbar"
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 20

                    LoginInputBox {
                        id: emailBox
                        objectName: "emailBox"
                        icon: "icons/ic_email.svg"
                        placeholder: KitStrings.text("Login", "emailAddr", "Email address")
                        text: model.userName
                        onTextChanged: model.userName = text
                        onSubmitted: card.submit()
                    }

                    LoginInputBox {
                        id: passwordBox
                        objectName: "passwordBox"
                        icon: "icons/ic_lock.svg"
                        secret: true
                        placeholder: KitStrings.text("Login", "password", "Password")
                        text: model.password
                        onTextChanged: model.password = text
                        onSubmitted: card.submit()
                    }

                    LoginInputBox {
                        id: confirmBox
                        objectName: "confirmBox"
                        visible: card.indexSelected === 1
                        icon: "icons/ic_lock.svg"
                        secret: true
                        placeholder: KitStrings.text("Login", "confirmPassword", "Confirm password")
                        text: model.confirmPassword
                        onTextChanged: model.confirmPassword = text
                        onSubmitted: card.submit()
                    }

                    RowLayout {
                        objectName: "consentRow"
                        visible: card.indexSelected === 1
                        Layout.fillWidth: true
                        Layout.bottomMargin: 5
                        spacing: 10
                        CustomToggle {
                            objectName: "consentToggle"
                            Layout.alignment: Qt.AlignTop
                            isOn: model.isAcceptPolicy
                            onIsOnChanged: model.isAcceptPolicy = isOn
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: KitStrings.text("Global", "agreePolicy",
                                                  "I have read and agree to Terms of Service and Privacy Policy")
                            wrapMode: Text.Wrap
                            color: "black"
                            font: MyFont.font(MyFont.Regular, 14)
                        }
                    }

                    Text {
                        objectName: "forgotPassword"
                        textFormat: Text.PlainText
                        visible: card.indexSelected === 0
                        Layout.bottomMargin: 5
                        text: KitStrings.text("Login", "forgotPassword", "Forgot your password?")
                        color: ColorAsset.bgButtonColor
                        font: MyFont.font(MyFont.Regular, 14)
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: if (card.forgotPasswordUrl.toString() !== "") Qt.openUrlExternally(card.forgotPasswordUrl)
                        }
                    }

                    ButtonCTAInfinityStyle {
                        id: primary
                        objectName: "loginPrimaryButton"
                        bgColor: ColorAsset.bgButtonColor
                        bgColorDissable: Qt.rgba(ColorAsset.bgButtonColor.r, ColorAsset.bgButtonColor.g,
                                                 ColorAsset.bgButtonColor.b, 0.4)
                        foregroundColor: "white"
                        foregroundColorDissable: ColorAsset.primaryColor
                        radius: 8
                        enabled: model.userName !== "" && model.password !== ""
                        text: card.indexSelected === 0 ? KitStrings.text("Global", "signIn", "Sign in")
                                                       : KitStrings.text("Global", "signUp", "Sign up")
                        font: MyFont.font(MyFont.Medium, 14)
                        onClicked: card.submit()
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Rectangle { Layout.preferredWidth: 130; Layout.preferredHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }
                        Item { Layout.fillWidth: true }
                        Text {
                            textFormat: Text.PlainText
                            text: KitStrings.text("Login", "titleOr", "Or")
                            color: ColorAsset.titleTableColor
                            font: MyFont.font(MyFont.SemiBold, 12)
                        }
                        Item { Layout.fillWidth: true }
                        Rectangle { Layout.preferredWidth: 130; Layout.preferredHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }
                    }

                    Rectangle {
                        objectName: "googleButton"
                        Layout.preferredWidth: 338
                        Layout.preferredHeight: 48
                        radius: 8
                        color: "white"
                        border.width: 1.2
                        border.color: ColorAsset.borderTextFieldColor
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                source: "icons/ic_google.svg"
                                sourceSize: Qt.size(20, 20)
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: KitStrings.text("Login", "google", "Google")
                                color: ColorAsset.primaryColor
                                font: MyFont.font(MyFont.Medium, 14)
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: model.signInWithGoogle()
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true }
        }
    }

    // A press outside the error banner closes it and still reaches what it
    // was meant for.
    MouseArea {
        objectName: "errorOutside"
        anchors.fill: parent
        visible: errorPopup.shown
        onPressed: (mouse) => { errorPopup.dismiss(); mouse.accepted = false }
    }

    LoginErrorPopup {
        id: errorPopup
        objectName: "loginErrorPopup"
        shown: model.showError
        message: model.errorMessage
        onDismissed: model.showError = false
    }
}
