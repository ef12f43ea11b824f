// The settings screen with the keyboard alone, once it shows: Tab and
// Shift+Tab reach every control in reading order (switches, fields, Set
// buttons, choice boxes, the duplicate-proxy options) and past either end
// on to the rest of the window, each showing that it has the keyboard;
// Return in a field applies its row as Set does, and Space or Return on a
// control presses it. A range so applied is the one the real core checks
// and keeps.
#include "app/e2e/app_window_fixture.h"

#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/free_ports.h"

#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

class SettingsKeyboard : public AppWindowTest {
protected:
    // The screen's controls, by the names the screen gives them.
    static QStringList controls() {
        return {QStringLiteral("autoRefreshToggle"),    QStringLiteral("refreshAfterField"),
                QStringLiteral("maxRefreshField"),      QStringLiteral("saveRefreshButton"),
                QStringLiteral("autoLaunchToggle"),     QStringLiteral("authToggle"),
                QStringLiteral("usernameField"),        QStringLiteral("passwordField"),
                QStringLiteral("saveAuthButton"),       QStringLiteral("languageBox"),
                QStringLiteral("beginPortField"),       QStringLiteral("portNumberField"),
                QStringLiteral("savePortsButton"),      QStringLiteral("hoursBox"),
                QStringLiteral("keepDuplicatesOption"), QStringLiteral("removeDuplicatesOption")};
    }

    // The control that has the keyboard now (the innermost named one).
    std::string focused() const {
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (controls().contains(item->objectName())) return item->objectName().toStdString();
        }
        return window->activeFocusItem() ? describeItem(window->activeFocusItem()).toStdString() : "nothing";
    }

    // Whether the control shows that it has the keyboard: a field its
    // accent border, any other control its ring.
    ::testing::AssertionResult showsFocus(const std::string& name) const {
        auto* control = hand.find(QString::fromStdString(name));
        if (!control) return ::testing::AssertionFailure() << name << " does not show";
        if (control->property("editing").isValid()) {
            if (control->property("editing").toBool()) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << name << "'s border shows no focus";
        }
        auto* ring = hand.find(QStringLiteral("focusRing"), control);
        if (ring && ring->isVisible() && ring->width() > control->width()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " shows no ring";
    }

    // Where Tab (or Shift+Tab) takes the keyboard, `count` times; each
    // control reached must show it.
    std::vector<std::string> walk(int count, bool forward) {
        std::vector<std::string> visited;
        for (int i = 0; i < count; ++i) {
            hand.key(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            visited.push_back(focused());
            EXPECT_TRUE(showsFocus(visited.back()));
        }
        return visited;
    }

    QStringList reportLines() const { return linesShownIn(QStringLiteral("portCheckLines")); }

    // The report says each port of the range can be used.
    bool reportsFree(int64_t start, int count) const {
        const auto lines = reportLines();
        if (lines.size() != count) return false;
        for (int64_t port = start; port < start + count; ++port) {
            if (!lines.contains(QStringLiteral("Port %1 can be used").arg(port))) return false;
        }
        return true;
    }
};

TEST_F(SettingsKeyboard, TabReachesEveryControlInReadingOrderAndEachShowsIt) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());

    // Automatic refresh and the proxy login off: their rows do not show.
    const std::vector<std::string> order = {"autoRefreshToggle", "autoLaunchToggle",     "authToggle",
                                            "languageBox",       "beginPortField",       "portNumberField",
                                            "savePortsButton",   "keepDuplicatesOption", "removeDuplicatesOption",
                                            "hoursBox"};
    EXPECT_EQ(walk(10, true), order);
    saveScreenshot(QStringLiteral("settings-keyboard-switch"));
    // Past the last control Tab goes on to the rest of the window, and
    // Shift+Tab comes back to it.
    const auto outsideTheScreen = [&] { return !controls().contains(QString::fromStdString(focused())); };
    hand.key(Qt::Key_Tab);
    EXPECT_TRUE(outsideTheScreen()) << "Tab went round the screen to " << focused();
    EXPECT_EQ(walk(1, false).back(), "hoursBox");
    std::vector<std::string> back(order.rbegin() + 1, order.rend());
    EXPECT_EQ(walk(9, false), back);
    hand.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(outsideTheScreen()) << "Shift+Tab went round the screen to " << focused();
    EXPECT_EQ(walk(1, true).back(), "autoRefreshToggle");

    // Return on the proxy login's switch turns it on: its fields and Set
    // join the order after it. A login typed there, Return in the password
    // field sets it, as its Set does.
    walk(2, true);  // on to authToggle
    ASSERT_EQ(focused(), "authToggle");
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(hand.waitFor(QStringLiteral("credentialsRow"), 3s)) << "Return did not turn the switch on";
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(walk(1, true).back(), "usernameField");
    hand.type(QStringLiteral("alice"));
    EXPECT_EQ(walk(1, true).back(), "passwordField");
    hand.type(QStringLiteral("s3cret"));
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return settings::read(settings::authProxyUser) == QStringLiteral("alice"); }, 3s))
        << "Return in the field did not set the login";
    EXPECT_EQ(focused(), "passwordField");
    EXPECT_EQ(walk(2, true), (std::vector<std::string>{"saveAuthButton", "languageBox"}));
    // Space turns it off again.
    walk(4, false);
    ASSERT_EQ(focused(), "authToggle");
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("credentialsRow")); }, 3s))
        << "Space did not turn the switch off";

    // Space on an option picks it, Return the other one. Down on the hours
    // box opens its list on the chosen row and Down again moves the
    // highlight, choosing nothing; Return picks the row after, and Up, Up,
    // Return the one before.
    ASSERT_FALSE(settings::read(settings::duplicateProxy));
    EXPECT_EQ(walk(6, true).back(), "removeDuplicatesOption");
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return settings::read(settings::duplicateProxy); }, 3s))
        << "Space did not pick the option";
    walk(1, false);
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return !settings::read(settings::duplicateProxy); }, 3s))
        << "Return did not pick the option";
    EXPECT_EQ(walk(2, true).back(), "hoursBox");
    const qint64 hours = settings::read(settings::duplicateProxyHours);
    ASSERT_EQ(hours, settings::duplicateWindows[0]);
    auto* box = hand.find(QStringLiteral("hoursBox"));
    hand.key(Qt::Key_Down);
    EXPECT_TRUE(waitForState([&] { return box->property("isOpen").toBool(); }, 3s)) << "Down did not open the list";
    hand.key(Qt::Key_Down);
    waitForState([] { return false; }, 300ms);  // time for a pick to land
    EXPECT_EQ(settings::read(settings::duplicateProxyHours), hours) << "an arrow key picked a choice";
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState(
        [&] { return settings::read(settings::duplicateProxyHours) == settings::duplicateWindows[1]; }, 3s));
    EXPECT_TRUE(waitForState([&] { return !box->property("isOpen").toBool(); }, 3s)) << "the pick left it open";
    hand.key(Qt::Key_Up);
    hand.key(Qt::Key_Up);
    EXPECT_EQ(settings::read(settings::duplicateProxyHours), settings::duplicateWindows[1]);
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return settings::read(settings::duplicateProxyHours) == hours; }, 3s));
    // Space opens its list; Space again picks the chosen row, closing it.
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return box->property("isOpen").toBool(); }, 3s)) << "Space did not open the list";
    waitForState([] { return false; }, 300ms);  // the list drawn
    saveScreenshot(QStringLiteral("settings-keyboard-hours"));
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return !box->property("isOpen").toBool(); }, 3s)) << "Space did not close it";
}

TEST_F(SettingsKeyboard, ARangeIsAppliedByTheKeyboardAlone) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    const int64_t first = findFreePortRange(2);
    ASSERT_NE(first, 0);

    // To the start port, typed over (Tab selects what it held); Tab, the
    // number of ports; Return applies them.
    EXPECT_EQ(walk(5, true).back(), "beginPortField");
    hand.type(QString::number(first));
    walk(1, true);
    ASSERT_EQ(focused(), "portNumberField");
    hand.type(QStringLiteral("2"));
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return reportsFree(first, 2); }, 10s)) << reportLines().join(u" | ").toStdString();
    EXPECT_EQ(settings::read(settings::startPort), first);
    EXPECT_EQ(settings::read(settings::limitPort), 2);
    EXPECT_EQ(focused(), "portNumberField") << "Return took the keyboard from the field";

    // Shift+Tab back to the start port, a new range typed, Tab to Set and
    // Space: the Set button keeps the keyboard.
    const int64_t second = findFreePortRange(3);
    ASSERT_NE(second, 0);
    walk(1, false);
    ASSERT_EQ(focused(), "beginPortField");
    hand.type(QString::number(second));
    walk(1, true);
    hand.type(QStringLiteral("3"));
    EXPECT_EQ(walk(1, true).back(), "savePortsButton");
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return reportsFree(second, 3); }, 10s)) << reportLines().join(u" | ").toStdString();
    EXPECT_EQ(settings::read(settings::startPort), second);
    EXPECT_EQ(settings::read(settings::limitPort), 3);
    EXPECT_EQ(focused(), "savePortsButton");
    EXPECT_TRUE(showsFocus("savePortsButton"));
    saveScreenshot(QStringLiteral("settings-keyboard-set"));

    // Return on Set does as Space does.
    const int64_t third = findFreePortRange(4);
    ASSERT_NE(third, 0);
    EXPECT_EQ(walk(2, false).back(), "beginPortField");
    hand.type(QString::number(third));
    walk(1, true);
    hand.type(QStringLiteral("4"));
    walk(1, true);
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return reportsFree(third, 4); }, 10s)) << reportLines().join(u" | ").toStdString();
    EXPECT_EQ(settings::read(settings::startPort), third);
    EXPECT_EQ(settings::read(settings::limitPort), 4);
}

}  // namespace
}  // namespace zantaro::test
