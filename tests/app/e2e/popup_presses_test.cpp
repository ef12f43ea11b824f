// The main window's popups as a user's hand meets them: each opens from the
// control that asks for it, closes by its Cancel or close icon and by a tap on
// the dimmed ground beside it, and the sign-in request leads on to the
// sign-in card. The presses land where the controls are drawn; which card
// follows is the window model's to decide.
#include "app_window_fixture.h"

#include "app_data_manager.h"

#include <functional>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class PopupPresses : public AppWindowTest {
protected:
    bool shows(const char* name) { return hand.find(QString::fromLatin1(name)) != nullptr; }

    ::testing::AssertionResult press(const QString& name, QQuickItem* under = nullptr) {
        auto* control = hand.waitFor(name, 5s, under);
        if (!control) return ::testing::AssertionFailure() << "no " << name.toStdString() << " shows";
        if (!hand.click(control)) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // A tap near the window's lower left corner, which a popup's dimmed
    // ground covers (it must be that ground that takes it).
    ::testing::AssertionResult tapBeside(const char* backdrop) {
        const QPointF spot(20, window->height() - 20);
        auto* top = hand.topmostAt(spot);
        if (!top || !top->parentItem() || top->parentItem()->objectName() != QLatin1String(backdrop)) {
            return ::testing::AssertionFailure() << "beside the card lies " << describeItem(top).toStdString();
        }
        hand.clickAt(spot);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult gone(const char* name) {
        if (waitForState([&] { return !shows(name); }, 5s) && waitForNoPopup()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " stayed";
    }

    ::testing::AssertionResult openAccountMenuEntry(const char* entry) {
        if (auto opened = press(QStringLiteral("accountRow")); !opened) return opened;
        return press(QString::fromLatin1(entry));
    }

    // Opens the card twice through `open`: its `closeControl` takes it away
    // the first time, a tap on `backdrop` beside it the second.
    ::testing::AssertionResult closesByItsControlAndByATapBeside(
        const std::function<::testing::AssertionResult()>& open, const char* cardName, const char* closeControl,
        const char* backdrop) {
        for (bool byTap : {false, true}) {
            if (auto opened = open(); !opened) return opened;
            auto* card = hand.waitFor(QString::fromLatin1(cardName), 5s);
            if (!card) return ::testing::AssertionFailure() << cardName << " did not open";
            auto closed = byTap ? tapBeside(backdrop) : press(QString::fromLatin1(closeControl), card);
            if (!closed) return closed;
            if (auto left = gone(cardName); !left) return left;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PopupPresses, SignedOutTheApiScreenAsksForASignInThatLeadsToTheSignInCard) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));

    // Cancel, and a tap beside, leave things as they were.
    const auto askForTheHistory = [&] { return press(QStringLiteral("historyButton")); };
    ASSERT_TRUE(
        closesByItsControlAndByATapBeside(askForTheHistory, "requireSignInPopup", "cancelButton", "slot1Backdrop"));
    EXPECT_FALSE(shows("apiHistory"));

    // "Sign in" swaps the question for the sign-in card, which closes by its icon.
    ASSERT_TRUE(askForTheHistory());
    auto* card = hand.waitFor(QStringLiteral("requireSignInPopup"), 5s);
    ASSERT_TRUE(card);
    saveScreenshot(QStringLiteral("sign-in-request"));
    ASSERT_TRUE(press(QStringLiteral("confirmButton"), card));
    ASSERT_TRUE(hand.waitFor(QStringLiteral("loginPanel"), 5s)) << "the sign-in card did not open";
    EXPECT_FALSE(shows("requireSignInPopup"));
    ASSERT_TRUE(press(QStringLiteral("loginClose")));
    EXPECT_TRUE(gone("loginPanel"));
}

TEST_F(PopupPresses, SignOutAndShareCodeCloseByCancelAndByATapBeside) {
    ASSERT_TRUE(launchSignedIn());

    ASSERT_TRUE(closesByItsControlAndByATapBeside([&] { return openAccountMenuEntry("menuSignOut"); }, "signOutPopup",
                                                  "cancelButton", "slot1Backdrop"));
    EXPECT_TRUE(shell::AppDataManager::shared().accessToken()) << "a cancelled sign-out signed the user out";

    ASSERT_TRUE(closesByItsControlAndByATapBeside([&] { return press(QStringLiteral("planShareCode")); },
                                                  "shareCodePopup", "cancelButton", "slot4Backdrop"));
}

TEST_F(PopupPresses, TheApiHistoryOpensFromItsButtonAndClosesByItsIconOrATapBeside) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));

    ASSERT_TRUE(closesByItsControlAndByATapBeside([&] { return press(QStringLiteral("historyButton")); }, "apiHistory",
                                                  "historyClose", "slot1Backdrop"));
    EXPECT_FALSE(shows("requireSignInPopup"));
}

}  // namespace
}  // namespace zantaro::test
