// The settings page in the smallest window, with every block it can show
// (automatic refresh on, so its fields and warning show too): the user
// scrolls to the ports' "Set" button with the wheel, presses it, and the
// port check's report comes into view.
#include "app_window_fixture.h"

#include "settings_keys.h"
#include "settings_store.h"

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
    ASSERT_TRUE(openScreen(QStringLiteral("More")));
    ASSERT_TRUE(hand.click(QStringLiteral("settingsTab"))) << hand.lastError().toStdString();
    auto* page = hand.waitFor(QStringLiteral("SettingsView"), 5s);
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

}  // namespace
}  // namespace zantaro::test
