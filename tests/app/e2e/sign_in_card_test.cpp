// The sign-in card as a user's hand meets it: signed out, "Sign in" opens
// the card; the email and password typed into its fields and its button
// sign the demo account in, and the card gives way to the signed-in window.
#include "app_window_fixture.h"

#include "app_data_manager.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class SignInCard : public AppWindowTest {};

TEST_F(SignInCard, TypedCredentialsSignTheDemoAccountIn) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    auto* card = hand.waitFor(QStringLiteral("loginPanel"), 5s);
    ASSERT_TRUE(card) << "the sign-in card did not open";
    auto* button = hand.find(QStringLiteral("loginPrimaryButton"), card);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled()) << "a card without credentials offers to sign in";

    const auto& demo = testbed.demoAccount();
    auto* email = hand.find(QStringLiteral("emailBox"), card);
    auto* password = hand.find(QStringLiteral("passwordBox"), card);
    ASSERT_TRUE(email && password);
    ASSERT_TRUE(hand.typeInto(hand.find(QStringLiteral("input"), email), QString::fromStdString(demo.email)))
        << hand.lastError().toStdString();
    ASSERT_TRUE(hand.typeInto(hand.find(QStringLiteral("input"), password), QString::fromStdString(demo.password)))
        << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return button->isEnabled(); }, 2s));
    ASSERT_TRUE(hand.click(button)) << hand.lastError().toStdString();

    const QString name = QString::fromStdString(demo.email);
    ASSERT_TRUE(waitForState(
        [&] {
            auto* shown = hand.find(QStringLiteral("accountName"));
            return shown && shown->property("text").toString() == name;
        },
        15s))
        << "the window never showed the account";
    EXPECT_TRUE(shell::AppDataManager::shared().accessToken());
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 5s)) << "the card stayed";
}

}  // namespace
}  // namespace zantaro::test
