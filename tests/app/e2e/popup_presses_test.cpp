// The main window's popups as a user's hand meets them: each opens from the
// control that asks for it, closes by its Cancel or close icon and by a tap on
// the dimmed ground beside it, and the sign-in request leads on to the
// sign-in card. The presses land where the controls are drawn; which card
// follows is the window model's to decide.
#include "app/e2e/app_window_fixture.h"

#include "shell/state/app_data_manager.h"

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

// The popups with a text field take what is typed the moment they open, go
// round their field and buttons with Tab, and confirm with Return. A note
// confirmed as it was saves nothing and says nothing.
TEST_F(PopupPresses, TheShareCodeAndNoteFieldsTakeWhatIsTypedAtOnce) {
    ASSERT_TRUE(launchSignedIn());
    const auto requests = [&](const char* path) { return testbed.requestLog().forPath(path).size(); };

    ASSERT_TRUE(press(QStringLiteral("planShareCode")));
    auto* card = hand.waitFor(QStringLiteral("shareCodePopup"), 5s);
    ASSERT_TRUE(card);
    auto* field = hand.find(QStringLiteral("shareCodeField"), card);
    hand.type(QStringLiteral("TB-SHARE-0001"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("TB-SHARE-0001")) << "the typing went elsewhere";
    for (const char* control : {"confirmButton", "cancelButton", "shareCodeField"}) {
        hand.key(Qt::Key_Tab);
        EXPECT_EQ(window->activeFocusItem(), hand.find(QString::fromLatin1(control), card)) << control;
    }
    hand.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->activeFocusItem(), hand.find(QStringLiteral("cancelButton"), card));
    hand.key(Qt::Key_Tab);
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return requests("/shared/module_account/v1/applyCdKey") == 1; }, 5s));
    EXPECT_TRUE(gone("shareCodePopup"));

    // The note: Return on it as it was closes it without a word.
    ASSERT_TRUE(openScreen(QStringLiteral("Favorite")));
    ASSERT_TRUE(waitForIdle());
    auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
    ASSERT_TRUE(row);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("editIcon"), row))) << hand.lastError().toStdString();
    card = hand.waitFor(QStringLiteral("notePopup"), 5s);
    ASSERT_TRUE(card);
    field = hand.find(QStringLiteral("shareCodeField"), card);
    const QString note = field->property("text").toString();
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(gone("notePopup"));
    EXPECT_FALSE(waitForState([&] { return toastText().contains(QStringLiteral("saved")); }, 1s))
        << "an unchanged note said " << toastText().toStdString();
    EXPECT_EQ(requests("/app/module_px/v1/updateFavorite"), 0u);

    // Typed on at once, it is saved.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("editIcon"), hand.waitFor(QStringLiteral("tableRow0"), 5s))))
        << hand.lastError().toStdString();
    card = hand.waitFor(QStringLiteral("notePopup"), 5s);
    ASSERT_TRUE(card);
    hand.type(QStringLiteral(" and more"));
    EXPECT_EQ(hand.find(QStringLiteral("shareCodeField"), card)->property("text").toString(), note + " and more");
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return toastText() == QStringLiteral("Note saved"); }, 5s)) << toastText().toStdString();
    EXPECT_EQ(requests("/app/module_px/v1/updateFavorite"), 1u);
    EXPECT_TRUE(gone("notePopup"));
}

}  // namespace
}  // namespace zantaro::test
