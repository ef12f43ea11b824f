// The sign-in card as a user's hand and keyboard meet it: signed out, "Sign
// in" opens the card; the email and password typed into its fields and its
// button sign the demo account in, and the card gives way to the signed-in
// window. With the keyboard alone: typing starts in the e-mail field, Tab
// and Shift+Tab go through the card in reading order (and round it), so a
// password never lands in the e-mail field, and Return does what the focused
// button does, nothing while it is disabled.
#include "app/e2e/app_window_fixture.h"

#include "shell/state/app_data_manager.h"

#include "testbed/rest/app_routes.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class SignInCard : public AppWindowTest {
protected:
    QQuickItem* openCard() {
        if (!hand.click(QStringLiteral("accountSignIn"))) return nullptr;
        card_ = hand.waitFor(QStringLiteral("loginPanel"), 5s);
        return card_;
    }

    QQuickItem* input(const char* box) {
        return hand.find(QStringLiteral("input"), hand.find(QString::fromLatin1(box), card_));
    }

    // The card's control that has the keyboard now, by its name: "emailBox",
    // "loginPrimaryButton", "tab1" and so on; an input's eye is
    // "passwordBoxEye" or "confirmBoxEye".
    std::string focused() {
        static const QStringList controls = {
            QStringLiteral("emailBox"),          QStringLiteral("passwordBox"),   QStringLiteral("confirmBox"),
            QStringLiteral("consentToggle"),     QStringLiteral("forgotPassword"), QStringLiteral("loginPrimaryButton"),
            QStringLiteral("googleButton"),      QStringLiteral("loginClose"),     QStringLiteral("tab0"),
            QStringLiteral("tab1")};
        const char* part = "";
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == QLatin1String("eye")) part = "Eye";
            if (controls.contains(item->objectName())) return item->objectName().toStdString() + part;
        }
        return window->activeFocusItem() ? describeItem(window->activeFocusItem()).toStdString() : "nothing";
    }

    // Where Tab (or Shift+Tab) takes the focus, `count` times.
    std::vector<std::string> walk(int count, bool forward) {
        std::vector<std::string> visited;
        for (int i = 0; i < count; ++i) {
            hand.key(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            visited.push_back(focused());
        }
        return visited;
    }

    size_t signInRequests() { return testbed.requestLog().forPath(testbed::paths::Login).size(); }

    bool signedIn() {
        auto* shown = hand.find(QStringLiteral("accountName"));
        return shown && shown->property("text").toString() == QString::fromStdString(testbed.demoAccount().email);
    }

    QQuickItem* card_ = nullptr;
};

TEST_F(SignInCard, TypedCredentialsSignTheDemoAccountIn) {
    ASSERT_TRUE(launchSignedOut());
    auto* card = openCard();
    ASSERT_TRUE(card) << "the sign-in card did not open";
    auto* button = hand.find(QStringLiteral("loginPrimaryButton"), card);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled()) << "a card without credentials offers to sign in";

    const auto& demo = testbed.demoAccount();
    ASSERT_TRUE(input("emailBox") && input("passwordBox"));
    ASSERT_TRUE(hand.typeInto(input("emailBox"), QString::fromStdString(demo.email))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.typeInto(input("passwordBox"), QString::fromStdString(demo.password)))
        << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return button->isEnabled(); }, 2s));
    ASSERT_TRUE(hand.click(button)) << hand.lastError().toStdString();

    ASSERT_TRUE(waitForState([&] { return signedIn(); }, 15s)) << "the window never showed the account";
    EXPECT_TRUE(shell::AppDataManager::shared().accessToken());
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 5s)) << "the card stayed";
}

TEST_F(SignInCard, TheKeyboardGoesThroughTheCardInReadingOrderAndKeepsThePasswordOutOfTheEmailField) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCard()) << "the sign-in card did not open";
    const auto& demo = testbed.demoAccount();

    // No click: typing starts in the e-mail field, Tab leads to the password.
    EXPECT_EQ(focused(), "emailBox");
    hand.type(QString::fromStdString(demo.email));
    hand.key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "passwordBox");
    hand.type(QString::fromStdString(demo.password));
    EXPECT_EQ(input("emailBox")->property("text").toString().toStdString(), demo.email);
    EXPECT_EQ(input("passwordBox")->property("text").toString().toStdString(), demo.password);
    saveScreenshot(QStringLiteral("sign-in-keyboard"));

    // Round the card in reading order, and back.
    const std::vector<std::string> signInOrder = {"passwordBoxEye", "forgotPassword", "loginPrimaryButton",
                                                  "googleButton",   "loginClose",     "tab0",
                                                  "tab1",           "emailBox",       "passwordBox"};
    EXPECT_EQ(walk(9, true), signInOrder);
    std::vector<std::string> back(signInOrder.rbegin() + 1, signInOrder.rend());
    back.push_back("passwordBox");
    EXPECT_EQ(walk(9, false), back);

    // Return on the "Sign up" tab opens it: its confirmation and consent join
    // the order, the forgotten-password link leaves it.
    walk(2, false);  // to tab1
    ASSERT_EQ(focused(), "tab1");
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return hand.find(QStringLiteral("confirmBox"), card_) != nullptr; }, 2s))
        << "Return on the tab did not open it";
    EXPECT_EQ(walk(8, true), (std::vector<std::string>{"emailBox", "passwordBox", "passwordBoxEye", "confirmBox",
                                                        "confirmBoxEye", "consentToggle", "loginPrimaryButton",
                                                        "googleButton"}));
    // Space and Return press the consent switch.
    walk(2, false);  // to consentToggle
    ASSERT_EQ(focused(), "consentToggle");
    auto* consent = hand.find(QStringLiteral("consentToggle"), card_);
    const bool before = consent->property("checked").toBool();
    hand.key(Qt::Key_Space);
    EXPECT_NE(consent->property("checked").toBool(), before);
    hand.key(Qt::Key_Return);
    EXPECT_EQ(consent->property("checked").toBool(), before);
    EXPECT_EQ(signInRequests(), 0u) << "moving round the card sent a sign-in";
}

TEST_F(SignInCard, ReturnDoesWhatTheSignInButtonDoesAndNothingWhileItIsDisabled) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCard()) << "the sign-in card did not open";
    const auto& demo = testbed.demoAccount();

    // Only the e-mail: the button is disabled, and so is Return.
    hand.type(QString::fromStdString(demo.email));
    hand.key(Qt::Key_Return);
    hand.key(Qt::Key_Enter);
    EXPECT_FALSE(waitForState([&] { return signInRequests() > 0; }, 1s)) << "Return sent a sign-in without a password";
    EXPECT_TRUE(hand.find(QStringLiteral("loginPanel")));

    hand.key(Qt::Key_Tab);
    hand.type(QString::fromStdString(demo.password));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return signedIn(); }, 15s)) << "Return did not sign in";
    EXPECT_EQ(signInRequests(), 1u);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 5s)) << "the card stayed";
}

// On the sign-up tab the consent's words belong to its switch: a click on
// them turns it, as a click on a settings switch's word does, and the
// sign-up then goes through.
TEST_F(SignInCard, AClickOnTheConsentWordsTurnsItsSwitch) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCard()) << "the sign-in card did not open";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("tab1"), card_))) << hand.lastError().toStdString();
    auto* words = hand.waitFor(QStringLiteral("consentText"), 3s, card_);
    auto* consent = hand.find(QStringLiteral("consentToggle"), card_);
    ASSERT_TRUE(words && consent);
    // The card has grown to the sign-up tab's height: the words stay put.
    ASSERT_TRUE(waitForState([&] { return card_->height() == 587; }, 3s)) << card_->height();
    ASSERT_FALSE(consent->property("checked").toBool());

    ASSERT_TRUE(hand.click(words)) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return consent->property("checked").toBool(); }, 2s))
        << "a click on the words left the switch off";

    const QString email = QStringLiteral("consent@example.com");
    const QString password = QStringLiteral("s3cret-pw");
    ASSERT_TRUE(hand.typeInto(input("emailBox"), email)) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.typeInto(input("passwordBox"), password)) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.typeInto(input("confirmBox"), password)) << hand.lastError().toStdString();
    saveScreenshot(QStringLiteral("sign-up-consent-words"));
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("loginPrimaryButton"), card_))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] {
            auto* shown = hand.find(QStringLiteral("accountName"));
            return shown && shown->property("text").toString() == email;
        },
        15s))
        << "the sign-up did not go through";
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::Register).size(), 1u);
}

}  // namespace
}  // namespace zantaro::test
