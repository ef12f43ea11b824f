// The window at rest, as a user leaves it: signed in, with the update offer
// put off (the header keeps its pulsing "New Update" badge). The badge
// pulses a few times and rests; then the window draws no frame until
// something changes, and pulses again when it gains the focus back. A popup
// with a text field, opened and closed, leaves nothing behind that draws; nor
// does signing in again once the session expired.
#include "app/e2e/app_window_fixture.h"
#include "app/e2e/frames_showing_nothing_new.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QWindow>

#include <atomic>
#include <functional>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class IdleWindow : public AppWindowTest {
protected:
    // Launched, with the update badge at rest.
    ::testing::AssertionResult launchedAndAtRest() {
        if (!launchSignedIn()) return ::testing::AssertionFailure() << "no launch";
        auto* badge = hand.waitFor(QStringLiteral("updateBadge"), 10s);
        if (!badge) return ::testing::AssertionFailure() << "no update offered";
        if (!waitForState([&] { return badge->scale() == 0.5; }, 15s))
            return ::testing::AssertionFailure() << "the badge never came to rest";
        return ::testing::AssertionSuccess();
    }

    // The frames the window draws over `span`.
    int framesOver(std::chrono::milliseconds span) {
        int frames = 0;
        const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        waitForState([] { return false; }, span);
        QObject::disconnect(counting);
        return frames;
    }

    // Whether the window draws a frame within `timeout`.
    bool drawsAFrame(std::chrono::milliseconds timeout) {
        int frames = 0;
        const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        const bool drew = waitForState([&] { return frames > 0; }, timeout);
        QObject::disconnect(counting);
        return drew;
    }

    // Until the window has drawn nothing for a second, at most `timeout`.
    bool waitForRest(std::chrono::milliseconds timeout) {
        std::atomic<int> frames{0};
        const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        QElapsedTimer quiet;
        quiet.start();
        int seen = 0;
        const bool rested = waitForState(
            [&] {
                if (frames != seen) {
                    seen = frames;
                    quiet.restart();
                }
                return quiet.elapsed() >= 1000;
            },
            timeout);
        QObject::disconnect(counting);
        return rested;
    }

    // The session has expired: the user presses Refresh, "Sign in" on the
    // request that follows, types the e-mail address and the password into
    // the sign-in card's fields and presses Return.
    ::testing::AssertionResult signInAgainAsTheUserDoes() {
        testbed.accounts().expireAccessTokens();
        testbed.accounts().revokeRefreshTokens();
        if (!hand.click(QStringLiteral("refreshButton"))) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        auto* request = hand.waitFor(QStringLiteral("requireSignInPopup"), 15s);
        if (!request) return ::testing::AssertionFailure() << "no one asked to sign in";
        if (!hand.click(hand.find(QStringLiteral("confirmButton"), request)))
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        auto* card = hand.waitFor(QStringLiteral("loginPanel"), 5s);
        if (!card) return ::testing::AssertionFailure() << "the sign-in card did not open";
        const auto input = [&](const char* box) {
            return hand.find(QStringLiteral("input"), hand.find(QString::fromLatin1(box), card));
        };
        const auto& demo = testbed.demoAccount();
        if (!hand.typeInto(input("emailBox"), QString::fromStdString(demo.email)) ||
            !hand.typeInto(input("passwordBox"), QString::fromStdString(demo.password)))
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        hand.key(Qt::Key_Return);
        if (!waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 15s))
            return ::testing::AssertionFailure() << "the sign-in card stayed";
        return ::testing::AssertionSuccess();
    }

    bool logoPulses() {
        auto* logo = hand.find(QStringLiteral("menuLogo"));
        return logo && logo->property("isPulsing").toBool();
    }

    // Whether the item that has the keyboard focus lies inside `card`.
    bool focusInside(QQuickItem* card) const {
        for (auto* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item == card) return true;
        }
        return false;
    }
};

TEST_F(IdleWindow, ItDrawsNothingAtRestAndPulsesAgainWhenItGainsTheFocus) {
    ASSERT_TRUE(launchSignedIn());
    auto* badge = hand.waitFor(QStringLiteral("updateBadge"), 10s);
    ASSERT_TRUE(badge) << "no update offered";
    ASSERT_TRUE(waitForState([&] { return badge->scale() == 0.5; }, 15s)) << "the badge never came to rest";
    int frames = 0;
    const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Past anything the start left moving (the toast, the rolling numbers).
    waitForState([] { return false; }, 8s);
    frames = 0;
    waitForState([] { return false; }, 2s);
    EXPECT_EQ(frames, 0) << "an idle window drew frames";

    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(waitForState([&] { return !window->isActive(); }, 5s)) << "the focus did not move";
    window->requestActivate();
    ASSERT_TRUE(waitForState([&] { return window->isActive(); }, 5s));
    EXPECT_TRUE(waitForState([&] { return badge->scale() > 0.52; }, 3s)) << "the badge did not pulse again";
    EXPECT_GT(frames, 0);
    QObject::disconnect(counting);
}

// "Use Share Code" and a favourite's note give their field the focus as they
// open, and the field's cursor blinks. Closed, by Cancel or by Escape, the
// card keeps no focus, and the window at rest draws nothing: a cursor left
// blinking in the hidden field redraws the window for good.
TEST_F(IdleWindow, AClosedPopupWithATextFieldKeepsNoFocusAndTheWindowDrawsNothing) {
    ASSERT_TRUE(launchedAndAtRest());
    const auto pressIn = [&](const char* name, QQuickItem* under) {
        auto* control = hand.waitFor(QString::fromLatin1(name), 10s, under);
        return control && hand.click(control);
    };
    const struct {
        const char* card;
        std::function<bool()> open;
    } cards[] = {
        {"shareCodePopup", [&] { return pressIn("planShareCode", nullptr); }},
        {"notePopup", [&] { return pressIn("editIcon", hand.waitFor(QStringLiteral("tableRow0"), 10s)); }},
    };
    const struct {
        const char* how;
        std::function<bool(QQuickItem* card)> close;
    } closings[] = {
        {"Cancel", [&](QQuickItem* card) { return pressIn("cancelButton", card); }},
        {"Escape",
         [&](QQuickItem*) {
             hand.key(Qt::Key_Escape);
             return true;
         }},
    };
    for (const auto& opened : cards) {
        SCOPED_TRACE(opened.card);
        const QString name = QString::fromLatin1(opened.card);
        if (name == QLatin1String("notePopup")) {
            ASSERT_TRUE(openScreen(QStringLiteral("Favorite")));
            ASSERT_TRUE(waitForIdle());
        }
        for (const auto& closing : closings) {
            SCOPED_TRACE(closing.how);
            ASSERT_TRUE(opened.open()) << hand.lastError().toStdString();
            auto* card = hand.waitFor(name, 20s);
            ASSERT_TRUE(card);
            auto* field = hand.find(QStringLiteral("shareCodeField"), card);
            ASSERT_TRUE(field);
            ASSERT_TRUE(waitForState([&] { return field->hasActiveFocus(); }, 20s)) << "the field took no focus";
            // Past the card's first half second, its cursor's blink draws.
            waitForState([] { return false; }, 500ms);
            EXPECT_TRUE(drawsAFrame(20s)) << "the open card's cursor did not blink";

            ASSERT_TRUE(closing.close(card)) << hand.lastError().toStdString();
            ASSERT_TRUE(waitForState([&] { return !hand.find(name); }, 20s));
            ASSERT_TRUE(waitForNoPopup());
            EXPECT_FALSE(field->hasActiveFocus()) << "the closed card's field keeps the focus";
            EXPECT_FALSE(focusInside(card)) << "the closed card keeps the focus in "
                                            << describeItem(window->activeFocusItem()).toStdString();
            // The card's fade draws its frames, on a busy machine for longer
            // than on a quiet one; then the window rests. A cursor still
            // blinking in the hidden field never lets it.
            EXPECT_TRUE(waitForRest(20s)) << "the window kept drawing after the card closed";
            EXPECT_EQ(framesOver(3s), 0) << "the window drew frames after the card closed";
        }
    }
    saveScreenshot(QStringLiteral("idle-after-note"));
}

// The session expires and the user signs in again with the pointer and the
// keyboard. What the sign-in changed shows (the cards and loading overlays
// fade, the remaining IPs roll in, and with the account's forward back the
// logo pulses a few times), nothing hidden draws the window meanwhile, and
// then the window rests and draws nothing. A loading overlay faded out while
// its logo still drained drew the window for nothing shown.
TEST_F(IdleWindow, SignedInAgainNothingHiddenDrawsAndThenTheWindowRests) {
    ASSERT_TRUE(launchedAndAtRest());
    const struct {
        const char* what;
        bool forwarding;
    } cases[] = {{"no forward", false}, {"its forward coming back", true}};
    for (const auto& signIn : cases) {
        SCOPED_TRACE(signIn.what);
        if (signIn.forwarding) {
            ASSERT_TRUE(callLocalApi(QStringLiteral("proxy?num=1&t=2")).contains(QByteArray::number(portStart)));
            ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s));
            ASSERT_TRUE(waitForRest(20s)) << "the window never rested after the forward";
        }
        ASSERT_TRUE(signInAgainAsTheUserDoes());
        // Once the loading overlays have faded out (a filling logo on them
        // shows in ways the count does not read).
        ASSERT_TRUE(waitForIdle());
        const FramesShowingNothingNew nothingNew(window);
        if (signIn.forwarding) {
            EXPECT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s)) << "the forward did not come back";
            EXPECT_TRUE(waitForState([&] { return logoPulses(); }, 5s)) << "the logo did not pulse as its dot came back";
        }
        EXPECT_TRUE(waitForRest(20s)) << "the window never rested after the sign-in";
        EXPECT_FALSE(logoPulses());
        EXPECT_EQ(nothingNew.count(), 0) << "something hidden drew the window after the sign-in";
        EXPECT_EQ(framesOver(3s), 0) << "the window drew frames after it rested";
    }
    saveScreenshot(QStringLiteral("idle-after-sign-in"));
}

}  // namespace
}  // namespace zantaro::test
