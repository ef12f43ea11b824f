// The right-click menu of a proxy row as a user's hand and keyboard meet it:
// Escape closes it without a choice, also in the very turn in which a child
// menu shows, and a click on the entry that leads to the ports ("Forward
// port to proxy") opens them instead of closing the menu, so a port can be
// picked from there.
#include "app/e2e/app_window_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class RowMenu : public AppWindowTest {
protected:
    ::testing::AssertionResult openOnTheFirstRow() {
        auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
        if (!row) return ::testing::AssertionFailure() << "no row";
        if (!hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), row)))
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        if (!hand.waitFor(QStringLiteral("contentMenu"), 5s))
            return ::testing::AssertionFailure() << "the right click opened no menu";
        // Drawn and ready for what the hand does next.
        waitForState([] { return false; }, 300ms);
        return ::testing::AssertionSuccess();
    }

    bool menuShows() { return hand.find(QStringLiteral("contentMenu")) != nullptr; }

    // Runs the event loop one pass at a time until a child menu shows, so
    // the hand acts in the very turn in which it came: what the window
    // posted in that turn is still to run.
    bool catchChildMenu(std::chrono::milliseconds timeout) {
        QDeadlineTimer deadline(timeout);
        while (!hand.find(QStringLiteral("childMenu"))) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        return true;
    }
};

TEST_F(RowMenu, EscapeClosesItWithoutAChoice) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openOnTheFirstRow());
    // With the ports open beside it, too.
    hand.moveTo(UserHand::spotOf(hand.waitFor(QStringLiteral("menuEntry0"), 5s, hand.find(QStringLiteral("contentMenu")))));
    ASSERT_TRUE(hand.waitFor(QStringLiteral("childMenu"), 5s));

    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return !menuShows() && !hand.find(QStringLiteral("childMenu")); }, 2s))
        << "Escape left the menu open";
    EXPECT_FALSE(waitForState([&] { return listensOnLoopback(portStart); }, 1s)) << "Escape forwarded a port";

    // It opens again as before.
    ASSERT_TRUE(openOnTheFirstRow());
    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return !menuShows(); }, 2s));
}

// A right click leaves the pointer on the menu's first entry, whose ports
// show beside it a moment later; Escape in that very turn closes the menu
// and its ports, round after round.
TEST_F(RowMenu, EscapeTheMomentThePortsShowClosesBoth) {
    ASSERT_TRUE(launchSignedIn());
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Found afresh: the list may have made its rows again meanwhile.
        auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
        ASSERT_TRUE(row);
        ASSERT_TRUE(hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), row)))
            << hand.lastError().toStdString();
        ASSERT_TRUE(catchChildMenu(5s)) << "no ports showed under the pointer";
        hand.key(Qt::Key_Escape);
        ASSERT_TRUE(waitForState([&] { return !menuShows() && !hand.find(QStringLiteral("childMenu")); }, 2s))
            << "Escape left the menu open";
    }
}

TEST_F(RowMenu, AClickOnTheEntryThatLeadsToThePortsOpensThem) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openOnTheFirstRow());
    auto* menu = hand.find(QStringLiteral("contentMenu"));
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuEntry0"), 5s, menu))) << hand.lastError().toStdString();

    auto* ports = hand.waitFor(QStringLiteral("childMenu"), 2s);
    ASSERT_TRUE(ports) << "the click opened no ports";
    EXPECT_FALSE(waitForState([&] { return !menuShows(); }, 500ms)) << "the click closed the menu";
    saveScreenshot(QStringLiteral("row-menu-ports"));

    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuEntry0"), 5s, ports))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s)) << "the port picked never listened";
    EXPECT_TRUE(waitForState([&] { return !menuShows(); }, 2s));
}

}  // namespace
}  // namespace zantaro::test
