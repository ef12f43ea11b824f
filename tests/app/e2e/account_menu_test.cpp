// The account area as a user's hand meets it: the account row opens its
// menu and closes it again, a press anywhere else closes it, a press on the
// menu leaves it open, and each entry acts when the click is released over
// it ("Sign out" asks, then reaches the sign-in card; "Update" offers the
// testbed's newer build).
#include "app/e2e/app_window_fixture.h"

#include "shell/state/app_data_manager.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class AccountMenu : public AppWindowTest {
protected:
    bool menuOpen() { return hand.find(QStringLiteral("accountMenu")) != nullptr; }

    ::testing::AssertionResult openMenu() {
        if (!hand.click(QStringLiteral("accountRow"))) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        if (!waitForState([&] { return menuOpen(); }, 2s)) return ::testing::AssertionFailure() << "the menu did not open";
        return ::testing::AssertionSuccess();
    }

    // The menu stays as it is for a while after the click (no late change).
    bool staysOpen(bool open) {
        return !waitForState([&] { return menuOpen() != open; }, 400ms);
    }
};

TEST_F(AccountMenu, SignOutReachesTheSignInCard) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openMenu());

    ASSERT_TRUE(hand.click(QStringLiteral("menuSignOut"))) << hand.lastError().toStdString();
    auto* confirm = hand.waitFor(QStringLiteral("signOutPopup"), 5s);
    EXPECT_TRUE(openedPages().isEmpty()) << "the click opened " << openedPages().front().toString().toStdString();
    ASSERT_TRUE(confirm) << "Sign out asked nothing";
    EXPECT_FALSE(menuOpen()) << "the menu stayed open behind the question";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), confirm))) << hand.lastError().toStdString();

    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 10s)) << "still signed in";
    EXPECT_FALSE(shell::AppDataManager::shared().accessToken());
    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    EXPECT_TRUE(hand.waitFor(QStringLiteral("loginPanel"), 5s)) << "the sign-in card did not open";
}

TEST_F(AccountMenu, UpdateOffersTheNewerBuildTheUserPutOff) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openMenu());

    ASSERT_TRUE(hand.click(QStringLiteral("menuUpdate"))) << hand.lastError().toStdString();
    EXPECT_TRUE(hand.waitFor(QStringLiteral("forceUpdateCard"), 5s)) << "Update offered nothing";
    EXPECT_FALSE(menuOpen());
    EXPECT_TRUE(openedPages().isEmpty());
    EXPECT_TRUE(consoleHas(QStringLiteral("VERSION: ")));
}

TEST_F(AccountMenu, UpdateOffersEvenAVersionTheUserSkipped) {
    ASSERT_TRUE(launchSignedIn());
    // The header's update control offers the newer build again; the user
    // skips that version.
    ASSERT_TRUE(hand.click(QStringLiteral("updateTapArea"))) << hand.lastError().toStdString();
    auto* card = hand.waitFor(QStringLiteral("forceUpdateCard"), 5s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("skipText"), card))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForNoPopup());

    // Asked through the menu, it is offered all the same.
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(hand.click(QStringLiteral("menuUpdate"))) << hand.lastError().toStdString();
    EXPECT_TRUE(hand.waitFor(QStringLiteral("forceUpdateCard"), 5s)) << "the skipped version was not offered";
    EXPECT_FALSE(hand.find(QStringLiteral("resultCard"))) << "it said the build is up to date";
}

// The menu names the account whole when the name is short, as the header
// beside it does; the menu grows for it.
TEST_F(AccountMenu, AShortEmailShowsWholeInTheMenu) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openMenu());
    auto* name = hand.find(QStringLiteral("menuAccountName"));
    ASSERT_TRUE(name);
    saveScreenshot(QStringLiteral("account-menu"));
    EXPECT_EQ(name->property("text").toString().toStdString(), testbed.demoAccount().email);
    EXPECT_FALSE(name->property("truncated").toBool()) << "the menu cuts the e-mail";
    auto* menu = hand.find(QStringLiteral("accountMenu"));
    const qreal nameEnd = name->mapToScene(QPointF(name->width(), 0)).x();
    EXPECT_LE(nameEnd, menu->mapToScene(QPointF(menu->width(), 0)).x()) << "the name runs past the menu";
}

// Signed out, the remaining IPs are unknown (a dash), as a new window shows
// them: neither the number the account had (a start with a saved sign-in)
// nor a 0 that no account has, with a popup over the window or without.
TEST_F(AccountMenu, SignedOutTheRemainingIpsAreADash) {
    ASSERT_TRUE(launchWithSavedSignIn());
    ASSERT_TRUE(putOffUpdateOffer());
    // The wheels' digits, the dash, or "?" when neither shows.
    auto shown = [&] {
        if (auto* count = hand.find(QStringLiteral("planCount"))) return count->property("shown").toString().toStdString();
        if (auto* unknown = hand.find(QStringLiteral("planCountUnknown"))) {
            return unknown->property("text").toString().toStdString();
        }
        return std::string("?");
    };
    ASSERT_TRUE(waitForState([&] { return shown() == "50"; }, 10s)) << shown();

    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(hand.click(QStringLiteral("menuSignOut"))) << hand.lastError().toStdString();
    auto* confirm = hand.waitFor(QStringLiteral("signOutPopup"), 5s);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), confirm))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 10s));
    EXPECT_TRUE(waitForState([&] { return shown() == "\u2013"; }, 3s)) << shown();
    saveScreenshot(QStringLiteral("signed-out-count"));

    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("loginPanel"), 5s));
    saveScreenshot(QStringLiteral("signed-out-count-behind-card"));
    EXPECT_EQ(shown(), "\u2013");
}

TEST_F(AccountMenu, TheRowTogglesItAndAPressElsewhereClosesIt) {
    ASSERT_TRUE(launchSignedIn());
    auto* arrow = hand.find(QStringLiteral("accountArrow"));
    ASSERT_TRUE(arrow);

    // Open: the arrow turns half a turn.
    ASSERT_TRUE(openMenu());
    EXPECT_TRUE(waitForState([&] { return arrow->rotation() == -180; }, 2s)) << arrow->rotation();
    EXPECT_TRUE(staysOpen(true));

    // The row again: its press closes the menu and its click does not open it.
    ASSERT_TRUE(hand.click(QStringLiteral("accountRow"))) << hand.lastError().toStdString();
    EXPECT_TRUE(staysOpen(false)) << "the row did not close the menu";
    EXPECT_TRUE(waitForState([&] { return arrow->rotation() == 0; }, 2s)) << arrow->rotation();

    // A press on the menu itself, away from its entries, leaves it open and
    // reaches nothing behind it.
    ASSERT_TRUE(openMenu());
    auto* menu = hand.find(QStringLiteral("accountMenu"));
    ASSERT_TRUE(menu);
    hand.clickAt(menu->mapToScene(QPointF(menu->width() - 8, 8)));
    EXPECT_TRUE(staysOpen(true)) << "a press on the menu closed it";
    EXPECT_TRUE(openedPages().isEmpty());

    // Pressed on an entry, released away from it: nothing is chosen.
    auto* signOut = hand.find(QStringLiteral("menuSignOut"));
    ASSERT_TRUE(hand.press(signOut)) << hand.lastError().toStdString();
    hand.moveTo(menu->mapToScene(QPointF(menu->width() - 8, 8)));
    hand.release();
    EXPECT_FALSE(hand.waitFor(QStringLiteral("signOutPopup"), 500ms)) << "an entry acted on a release away from it";
    EXPECT_TRUE(menuOpen());

    // A press anywhere else closes it.
    auto* header = hand.find(QStringLiteral("header"));
    ASSERT_TRUE(header);
    hand.clickAt(header->mapToScene(QPointF(header->width() / 2, 8)));
    EXPECT_TRUE(staysOpen(false)) << "a press elsewhere left the menu open";
    EXPECT_TRUE(openedPages().isEmpty());
    EXPECT_TRUE(shell::AppDataManager::shared().accessToken());
}

}  // namespace
}  // namespace zantaro::test
