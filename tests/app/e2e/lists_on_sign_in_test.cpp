// The lists as a user who signs in meets them: signed out, each list says
// that a sign-in is needed (not that a search found nothing); signed in
// through the card, each list shows the account's proxies without a press
// on "Search".
#include "app/e2e/app_window_fixture.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

const QString kScreens[] = {QStringLiteral("ProxyList"), QStringLiteral("TodayList"), QStringLiteral("Favorite")};

class ListsOnSignIn : public AppWindowTest {
protected:
    bool signInThroughTheCard() {
        if (!hand.click(QStringLiteral("accountSignIn"))) return false;
        auto* card = hand.waitFor(QStringLiteral("loginPanel"), 5s);
        if (!card) return false;
        const auto& demo = testbed.demoAccount();
        if (!hand.typeInto(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("emailBox"), card)),
                           QString::fromStdString(demo.email)) ||
            !hand.typeInto(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("passwordBox"), card)),
                           QString::fromStdString(demo.password)))
            return false;
        auto* button = hand.find(QStringLiteral("loginPrimaryButton"), card);
        if (!button || !waitForState([&] { return button->isEnabled(); }, 2s) || !hand.click(button)) return false;
        return waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 15s);
    }

    // Signs in through the card, puts off a new-version offer that may come
    // again with it, and opens each list screen: each shows its first row.
    void signInAndSeeEveryListLoad() {
        ASSERT_TRUE(signInThroughTheCard()) << hand.lastError().toStdString();
        if (hand.waitFor(QStringLiteral("forceUpdateCard"), 3s)) {
            ASSERT_TRUE(putOffUpdateOffer());
        }
        ASSERT_TRUE(waitForNoPopup());
        for (const QString& screen : kScreens) {
            SCOPED_TRACE(screen.toStdString());
            ASSERT_TRUE(openScreen(screen));
            EXPECT_TRUE(hand.waitFor(QStringLiteral("tableRow0"), 15s)) << "the list stayed empty";
        }
    }

    QString shownText(const char* name) {
        auto* item = hand.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }
};


TEST_F(ListsOnSignIn, SignedOutTheListsAskForASignInAndSignedInTheyLoadAtOnce) {
    ASSERT_TRUE(launchSignedOut());
    for (const QString& screen : kScreens) {
        SCOPED_TRACE(screen.toStdString());
        ASSERT_TRUE(openScreen(screen));
        ASSERT_TRUE(waitForState([&] { return hand.find(QStringLiteral("emptyTitle")) != nullptr; }, 5s));
        EXPECT_EQ(shownText("emptyTitle"), QStringLiteral("Not signed in"));
        EXPECT_FALSE(shownText("emptyDesc").contains(QStringLiteral("search"))) << shownText("emptyDesc").toStdString();
    }
    saveScreenshot(QStringLiteral("signed-out-favourites"));
    // Signed in on the first screen, as after a start.
    ASSERT_TRUE(openScreen(kScreens[0]));

    // The screen shown at the sign-in, and the two others as they come on
    // screen, without a press on "Search".
    signInAndSeeEveryListLoad();
}

TEST_F(ListsOnSignIn, SignedOutAndInAgainEveryListLoadsAgain) {
    ASSERT_TRUE(launchSignedIn());
    for (const QString& screen : kScreens) {
        ASSERT_TRUE(openScreen(screen));
        ASSERT_TRUE(hand.waitFor(QStringLiteral("tableRow0"), 15s)) << screen.toStdString();
    }
    ASSERT_TRUE(openScreen(kScreens[0]));
    ASSERT_TRUE(hand.click(QStringLiteral("accountRow"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuSignOut"), 5s))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), hand.waitFor(QStringLiteral("signOutPopup"), 5s))))
        << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 10s)) << "still signed in";

    signInAndSeeEveryListLoad();
}

// The service fails the plan request at a start with a saved sign-in, and
// no earlier plan is kept: the window says so with its way out ("Try again",
// "Exit"), and meanwhile the lists, like the header, know the user is signed
// in. "Try again" once the service answers brings the proxies.
TEST_F(ListsOnSignIn, AStartWhoseSettingsFailSaysSoAndTheListsStaySignedIn) {
    testbed.faults().addRestRule({.path = "/shared/module_px/v1/planList", .status = 500});
    ASSERT_TRUE(launchWithSavedSignIn());
    ASSERT_TRUE(putOffUpdateOffer());
    auto* notice = hand.waitFor(QStringLiteral("settingsFailurePopup"), 10s);
    ASSERT_TRUE(notice) << "no word of the failed start";
    saveScreenshot(QStringLiteral("settings-failure"));
    EXPECT_TRUE(hand.find(QStringLiteral("accountRow"))) << "the header does not show the account";
    EXPECT_FALSE(hand.find(QStringLiteral("accountSignIn")));
    EXPECT_NE(shownText("emptyTitle").toStdString(), "Not signed in") << "the list says the user is signed out";

    testbed.clearFaults();
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), notice))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("settingsFailurePopup")); }, 10s))
        << "the notice stayed";
    EXPECT_TRUE(hand.waitFor(QStringLiteral("tableRow0"), 15s)) << "the proxy list stayed empty";
    EXPECT_NE(shownText("emptyTitle").toStdString(), "Not signed in");
}

}  // namespace
}  // namespace zantaro::test
