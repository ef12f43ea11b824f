// The sign-in card offscreen: when its primary button is enabled, what a tab
// switch keeps and shows, Return submitting on either tab, the close actions
// and the error banner's ways of going away.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Account

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: cardComponent
        LoginView { anchors.fill: parent }
    }

    TestCase {
        id: testCase
        name: "LoginView"
        when: windowShown

        property var card
        property var m

        function findNamed(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findNamed(kids[i], name)
                if (found) return found
            }
            return null
        }

        function named(name) {
            const found = findNamed(card, name)
            verify(found, "no item named " + name)
            return found
        }

        function shown(item) {
            for (let it = item; it && it !== root; it = it.parent) {
                if (!it.visible) return false
            }
            return true
        }

        function input(boxName) { return findNamed(named(boxName), "input") }

        function typeInto(boxName, text) {
            const field = input(boxName)
            field.forceActiveFocus()
            // Edited as typing edits it: the binding from the model stays.
            field.remove(0, field.length)
            field.insert(0, text)
        }

        function selectTab(position) {
            mouseClick(findNamed(named("loginTabbar"), "tab" + position))
        }

        function init() {
            card = createTemporaryObject(cardComponent, root)
            m = card.viewModel
            waitForRendering(card)
        }

        function test_thePrimaryButtonNeedsAnEmailAndAPassword_data() {
            return [
                { tag: "sign in, empty", tab: 0, email: "", password: "", enabled: false },
                { tag: "sign in, no password", tab: 0, email: "a@b.c", password: "", enabled: false },
                { tag: "sign in, no email", tab: 0, email: "", password: "secret", enabled: false },
                { tag: "sign in, both", tab: 0, email: "a@b.c", password: "secret", enabled: true },
                { tag: "sign up, no password", tab: 1, email: "a@b.c", password: "", enabled: false },
                { tag: "sign up, both, no confirmation or consent", tab: 1, email: "a@b.c", password: "secret", enabled: true },
            ]
        }

        function test_thePrimaryButtonNeedsAnEmailAndAPassword(data) {
            if (data.tab === 1) selectTab(1)
            if (data.email !== "") typeInto("emailBox", data.email)
            if (data.password !== "") typeInto("passwordBox", data.password)
            compare(m.userName, data.email)
            compare(m.password, data.password)
            compare(named("loginPrimaryButton").enabled, data.enabled)
            compare(named("loginPrimaryButton").text, data.tab === 0 ? "Sign in" : "Sign up")
        }

        function test_switchingTabsKeepsEveryValue() {
            compare(named("loginPanel").height, 500)
            verify(shown(named("forgotPassword")))
            verify(!shown(named("confirmBox")))
            verify(!shown(named("consentRow")))

            typeInto("emailBox", "me@example.com")
            typeInto("passwordBox", "first")
            selectTab(1)
            compare(card.indexSelected, 1)
            tryCompare(named("loginPanel"), "height", 587)
            verify(shown(named("confirmBox")))
            verify(shown(named("consentRow")))
            verify(!shown(named("forgotPassword")))
            typeInto("confirmBox", "second")
            mouseClick(named("consentToggle"))
            verify(m.isAcceptPolicy)

            selectTab(0)
            tryCompare(named("loginPanel"), "height", 500)
            selectTab(1)
            compare(input("emailBox").text, "me@example.com")
            compare(input("passwordBox").text, "first")
            compare(input("confirmBox").text, "second")
            verify(m.isAcceptPolicy)
            verify(named("consentToggle").isOn)
        }

        function test_clickingTheSelectedTabDoesNothing() {
            const tabbar = named("loginTabbar")
            let changes = 0
            tabbar.changeTab.connect(() => ++changes)
            selectTab(0)
            compare(changes, 0)
            selectTab(1)
            compare(changes, 1)
            compare(tabbar.index, 1)
        }

        function test_returnDoesWhatThePrimaryButtonDoes_data() {
            return [
                // Sign-in reaches the service, which refuses the unknown account;
                // sign-up stops at the consent check.
                { tag: "sign in", tab: 0, message: "Incorrect email or password" },
                { tag: "sign up", tab: 1, message: "You must accept the terms and conditions" },
            ]
        }

        function test_returnDoesWhatThePrimaryButtonDoes(data) {
            if (data.tab === 1) selectTab(1)
            typeInto("emailBox", "me@example.com")
            // Without a password the button is disabled, and so is Return.
            verify(!named("loginPrimaryButton").enabled)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            wait(200)
            verify(!m.showError)
            verify(!GlobalAppStates.isShowLoading)
            typeInto("passwordBox", "wrong-pass-1")
            verify(named("loginPrimaryButton").enabled)
            keyClick(Qt.Key_Return)
            tryVerify(() => m.showError, 5000)
            compare(m.errorMessage, data.message)
            tryVerify(() => !GlobalAppStates.isShowLoading, 5000)
        }

        function test_focusColoursOneBorder() {
            typeInto("emailBox", "x")
            verify(m.isEditingEmail)
            compare(named("emailBox").border.color, ColorAsset.bgButtonColor)
            input("passwordBox").forceActiveFocus()
            verify(!m.isEditingEmail)
            verify(m.isEditingPassword)
            compare(named("emailBox").border.color, ColorAsset.borderTextFieldColor)
            compare(named("passwordBox").border.color, ColorAsset.bgButtonColor)
        }

        function test_theEyeRevealsOnlyItsOwnPassword() {
            selectTab(1)
            typeInto("passwordBox", "hidden")
            compare(input("passwordBox").echoMode, TextInput.Password)
            mouseClick(findNamed(named("passwordBox"), "eye"))
            compare(input("passwordBox").echoMode, TextInput.Normal)
            compare(input("passwordBox").text, "hidden")
            compare(input("confirmBox").echoMode, TextInput.Password)
        }

        function test_theCloseIconAndTheBackdropClose() {
            let closes = 0
            card.tapClose.connect(() => ++closes)
            mouseClick(named("loginClose"))
            compare(closes, 1)
            mouseClick(named("loginBackdrop"), 5, 5)
            compare(closes, 2)
            mouseClick(named("loginPanel"), 200, 480)
            compare(closes, 2)
        }

        function showPolicyError() {
            selectTab(1)
            typeInto("emailBox", "me@example.com")
            typeInto("passwordBox", "secret-pass-1")
            keyClick(Qt.Key_Return)
            verify(m.showError)
            const banner = named("errorBanner")
            tryVerify(() => shown(banner))
            // Slid in: at the bottom edge, inside the card's area.
            const popup = named("loginErrorPopup")
            tryCompare(banner, "y", popup.height - banner.height - 12)
            verify(banner.mapToItem(root, 0, banner.height).y <= root.height)
            compare(findNamed(banner, "alertMessage").text, "You must accept the terms and conditions")
            return banner
        }

        function test_theErrorBannerHidesItselfAfterEightSeconds() {
            const popup = named("loginErrorPopup")
            compare(popup.hideAfter, 8000)
            popup.hideAfter = 2000
            showPolicyError()
            verify(m.showError)
            tryVerify(() => !m.showError, 5000)
            tryVerify(() => !shown(named("errorBanner")))
        }

        function test_aClickOnTheBannerKeepsItAndOneOutsideClosesIt() {
            const banner = showPolicyError()
            mouseClick(banner)
            verify(m.showError)
            mouseClick(named("loginPanel"), 200, 100)
            verify(!m.showError)
        }

        function test_draggingTheBannerAwayClosesIt() {
            const banner = showPolicyError()
            mouseDrag(banner, banner.width / 2, banner.height / 2, 0, 60)
            tryVerify(() => !m.showError)
        }
    }
}
