// The sign-in card: sign-in and sign-up tabs with the e-mail and password
// inputs, the consent switch on the sign-up tab, and sign-in with Google. It
// lays out and binds; the model does every check and request. The card never
// closes itself: it emits `tapClose` (close icon, backdrop, a completed
// sign-in) and its host hides it.
//
// With the keyboard: the e-mail input has the focus when the card opens; Tab
// and Shift+Tab go through the card's controls in reading order (the hidden
// ones of the other tab passed over) and never leave it; Return or Enter in an
// input presses the primary button, and on a control presses that control
// (Space too), each only while it is enabled.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Account

Item {
    id: card
    objectName: "loginView"

    // 0: sign in, 1: sign up. Switching tabs resets nothing.
    property alias indexSelected: tabbar.index
    readonly property alias viewModel: model
    property url forgotPasswordUrl: "https://www.zantaro.com/forgot-password"

    signal tapClose

    // The primary button, and Return in any input: what the button does, and
    // nothing while it is disabled (an e-mail or a password missing).
    function submit() {
        if (!primary.enabled) return
        if (indexSelected === 0) model.signIn()
        else model.signUp()
    }

    // As every page the application opens: where no browser could be
    // started, the window gives the address to copy.
    function openForgotPassword() {
        if (card.forgotPasswordUrl.toString() !== "") WebPages.open(card.forgotPasswordUrl)
    }

    // The card's controls in reading order, for Tab and Shift+Tab.
    function focusOrder() {
        return [closeIcon, tabbar.tabAt(0), tabbar.tabAt(1), emailBox.input, passwordBox.input, passwordBox.eye,
                confirmBox.input, confirmBox.eye, consentToggle, forgotPassword, primary, googleButton, googleCopy,
                googleCancel]
    }

    // What Return, Enter or Space on `control` does: a click on it.
    function press(control) {
        if (control === closeIcon) card.tapClose()
        else if (control === tabbar.tabAt(0)) tabbar.select(0)
        else if (control === tabbar.tabAt(1)) tabbar.select(1)
        else if (control === consentToggle) consentToggle.toggle()
        else if (control === forgotPassword) card.openForgotPassword()
        else if (control === googleButton) model.signInWithGoogle()
        else if (control === googleCopy) model.copyGooglePage()
        else if (control === googleCancel) model.cancelGoogle()
        else if (control === passwordBox.eye) passwordBox.revealed = !passwordBox.revealed
        else if (control === confirmBox.eye) confirmBox.revealed = !confirmBox.revealed
        else card.submit()
    }

    Keys.onPressed: (event) => {
        const step = KeyboardFocus.step(event.key, event.modifiers)
        if (step !== 0) {
            KeyboardFocus.moveFrom(card.focusOrder(), Window.activeFocusItem, step > 0)
            event.accepted = true
            return
        }
        // A Space typed into an input stays there; it never gets this far.
        const control = KeyboardFocus.presses(event.key)
                        ? KeyboardFocus.controlOf(card.focusOrder(), Window.activeFocusItem) : null
        if (!control) return
        event.accepted = true
        card.press(control)
    }

    function focusEmail() {
        emailBox.input.forceActiveFocus()
    }

    Component.onCompleted: card.focusEmail()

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
                id: closeIcon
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
                FocusRing { controlRadius: 4 }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 0
                visible: !model.googleWaiting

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
                    }

                    LoginInputBox {
                        id: passwordBox
                        objectName: "passwordBox"
                        icon: "icons/ic_lock.svg"
                        secret: true
                        placeholder: KitStrings.text("Login", "password", "Password")
                        text: model.password
                        onTextChanged: model.password = text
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
                    }

                    RowLayout {
                        objectName: "consentRow"
                        visible: card.indexSelected === 1
                        Layout.fillWidth: true
                        Layout.bottomMargin: 5
                        spacing: 10
                        CustomToggle {
                            id: consentToggle
                            objectName: "consentToggle"
                            focusPolicy: Qt.NoFocus
                            Layout.alignment: Qt.AlignTop
                            isOn: model.isAcceptPolicy
                            onIsOnChanged: model.isAcceptPolicy = isOn
                            FocusRing { shown: consentToggle.visualFocus }
                        }
                        // The switch's words: a click on them turns it.
                        Text {
                            objectName: "consentText"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: KitStrings.text("Global", "agreePolicy",
                                                  "I have read and agree to Terms of Service and Privacy Policy")
                            wrapMode: Text.Wrap
                            color: "black"
                            font: MyFont.font(MyFont.Regular, 14)
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: consentToggle.flip()
                            }
                        }
                    }

                    Text {
                        id: forgotPassword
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
                            onClicked: card.openForgotPassword()
                        }
                        FocusRing { controlRadius: 4 }
                    }

                    ButtonCTAInfinityStyle {
                        id: primary
                        objectName: "loginPrimaryButton"
                        // The card moves the focus (Tab would leave it otherwise).
                        focusPolicy: Qt.NoFocus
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
                        id: googleButton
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
                        FocusRing {}
                    }
                }
            }

            // While Google's answer is awaited, for as long as the user
            // takes in the browser: what to do there (the page's address,
            // where no browser could open it) and a way to stop waiting.
            // The rest of the window stays free: the card's close icon and
            // a press beside it end the wait too, with the card, and say so
            // as Cancel does.
            ColumnLayout {
                id: googleWait
                objectName: "googleWait"
                visible: model.googleWaiting
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 16

                // The keyboard goes with what shows: Cancel, then, however
                // the wait ended (Cancel, an answer, the time-out), the
                // e-mail field, where typing starts as on a new card.
                property bool shown: false
                onVisibleChanged: {
                    if (visible === shown) return
                    shown = visible
                    if (visible) googleCancel.forceActiveFocus()
                    // Once the e-mail field shows again.
                    else NextTurn.call(card, card.focusEmail)
                }

                Image {
                    source: "icons/ic_google.svg"
                    sourceSize: Qt.size(42, 42)
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 10
                }

                Text {
                    objectName: "googleWaitTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: KitStrings.text("Login", "googleWaitTitle", "Signing in with Google")
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.SemiBold, 18)
                }

                Text {
                    objectName: "googleWaitHint"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: model.googlePage !== ""
                          ? KitStrings.text("Login", "googleOpenByHand",
                                            "No web browser could be started. Open this address in a web browser "
                                            + "to sign in with Google; this card waits for your answer there.")
                          : KitStrings.text("Login", "googleInBrowser",
                                            "Finish signing in on Google's page in your browser; this card waits "
                                            + "for your answer there.")
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.Regular, 14)
                }

                RowLayout {
                    objectName: "googlePageRow"
                    visible: model.googlePage !== ""
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 36
                        radius: 8
                        color: ColorAsset.colorF5F7F9

                        TextInput {
                            objectName: "googlePageAddress"
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            verticalAlignment: TextInput.AlignVCenter
                            text: model.googlePage
                            readOnly: true
                            selectByMouse: true
                            clip: true
                            font: MyFont.font(MyFont.Regular, 13)
                            color: ColorAsset.primaryColor
                        }
                    }

                    PopupButton {
                        id: googleCopy
                        objectName: "googlePageCopy"
                        focusPolicy: Qt.NoFocus
                        Layout.preferredWidth: 80
                        Layout.preferredHeight: 36
                        text: model.googlePageCopied ? KitStrings.text("Global", "titleCopied", "Copied")
                                                     : KitStrings.text("Global", "titleCopy", "Copy")
                        onClicked: model.copyGooglePage()
                        FocusRing {}
                    }
                }

                Text {
                    objectName: "googleWaitNote"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: KitStrings.text("Login", "googleWaiting", "Waiting for Google\u2026")
                    color: ColorAsset.titleTableColor
                    font: MyFont.font(MyFont.Regular, 13)
                }

                PopupButton {
                    id: googleCancel
                    objectName: "googleCancel"
                    filled: false
                    focusPolicy: Qt.NoFocus
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    text: KitStrings.text("Global", "cancel", "Cancel")
                    onClicked: model.cancelGoogle()
                    FocusRing {}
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
