// The settings page in the smallest window, with every block it can show
// (automatic refresh on, so its fields and warning show too): the user
// scrolls to the ports' "Set" button with the wheel, presses it, and the
// port check's report comes into view.
#include "app/e2e/app_window_fixture.h"

#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/free_ports.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

class SettingsPage : public AppWindowTest {
protected:
    // Whether the whole item is drawn inside the window and not cut off by
    // a clipping parent (the pane).
    ::testing::AssertionResult wholyInView(QQuickItem* item) {
        if (!item || !item->isVisible()) return ::testing::AssertionFailure() << "not shown";
        QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF whole = shown;
        shown &= QRectF(0, 0, window->width(), window->height());
        for (auto* parent = item->parentItem(); parent; parent = parent->parentItem()) {
            if (parent->clip()) shown &= parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
        }
        if (shown == whole) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << describeItem(item).toStdString() << " shows only "
                                             << shown.height() << " of its " << whole.height() << " points";
    }

    // Turns the wheel over the page until the item is in view.
    bool scrollTo(QQuickItem* item, QQuickItem* page) {
        for (int turn = 0; turn < 30 && !wholyInView(item); ++turn) {
            const QPointF over = UserHand::spotOf(page);
            QWheelEvent wheel(over, window->mapToGlobal(over), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window, &wheel);
            waitForState([] { return false; }, 50ms);
        }
        return wholyInView(item);
    }
};

TEST_F(SettingsPage, AtTheSmallestSizeItScrollsAndShowsThePortCheck) {
    settings::write(settings::autoRefresh, true);
    ASSERT_TRUE(launchSignedIn());
    window->resize(window->minimumSize());
    auto* page = openSettings();
    ASSERT_TRUE(page);

    const int64_t start = findFreePortRange(2);
    ASSERT_NE(start, 0);
    settings::write(settings::startPort, start);
    auto* set = hand.find(QStringLiteral("savePortsButton"));
    ASSERT_TRUE(set);
    ASSERT_TRUE(scrollTo(set, page)) << wholyInView(set).message();
    ASSERT_TRUE(hand.click(set)) << hand.lastError().toStdString();

    auto* report = hand.find(QStringLiteral("portCheckBox"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(waitForState(
        [&] {
            auto* lines = hand.find(QStringLiteral("portCheckLines"));
            return lines && !lines->childItems().isEmpty() && lines->height() > 0;
        },
        10s));
    saveScreenshot(QStringLiteral("settings-smallest"));
    EXPECT_TRUE(waitForState([&] { return bool(wholyInView(report)); }, 3s)) << wholyInView(report).message();
    EXPECT_GE(report->height(), 80);
}

// Proxy authentication as a user meets it: the user name and password row
// shows only while the switch is on; "Set" with a field left empty says the
// field's own name; a saved login is said to apply only while it is on.
TEST_F(SettingsPage, ProxyAuthenticationShowsItsLoginOnlyWhileOn) {
    ASSERT_TRUE(launchSignedIn());
    auto* page = openSettings();
    ASSERT_TRUE(page);
    auto* toggle = hand.find(QStringLiteral("toggle"), hand.find(QStringLiteral("authToggle")));
    ASSERT_TRUE(toggle);
    // Found while hidden too.
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    const auto toastSays = [&](const QString& text) {
        return waitForState([&] { return toast->property("shown").toBool() && toast->property("message") == text; },
                            3s);
    };
    EXPECT_FALSE(hand.find(QStringLiteral("credentialsRow"))) << "the login shows while the switch is off";

    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    auto* row = hand.waitFor(QStringLiteral("credentialsRow"), 3s);
    ASSERT_TRUE(row) << "switching on opened no login";
    EXPECT_FALSE(toast->property("shown").toBool()) << toast->property("message").toString().toStdString();
    saveScreenshot(QStringLiteral("settings-proxy-login"));

    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(toastSays(QStringLiteral("Username and password cannot be empty")))
        << toast->property("message").toString().toStdString();

    ASSERT_TRUE(hand.typeInto(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("usernameField"))),
                              QStringLiteral("alice")))
        << hand.lastError().toStdString();
    ASSERT_TRUE(hand.typeInto(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("passwordField"))),
                              QStringLiteral("s3cret")))
        << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(toastSays(QStringLiteral("Apply setting success")))
        << toast->property("message").toString().toStdString();
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(settings::read(settings::authProxyUser), QStringLiteral("alice"));

    // Off: the row goes, and with it what it held.
    waitForState([] { return false; }, 500ms);  // a new click, not a double click
    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("credentialsRow")); }, 3s));
    EXPECT_FALSE(settings::read(settings::authProxy));
    EXPECT_TRUE(settings::read(settings::authProxyUser).isEmpty());
}

}  // namespace
}  // namespace zantaro::test
