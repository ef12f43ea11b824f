// The right-click menu of a proxy row as a user's hand and keyboard meet it:
// Escape closes it without a choice, and a click on the entry that leads to
// the ports ("Forward port to proxy") opens them instead of closing the menu,
// so a port can be picked from there.
#include "app/e2e/app_window_fixture.h"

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
