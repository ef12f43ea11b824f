// The application's window rendered offscreen: its size and root, the toast
// banner, the hidden shortcuts, the mouse-down announcement and the main
// window inside it, over the recording fake core.
#include "app/main/main_window_loader.h"
#include "app/support/fake_core.h"
#include "app/support/qt_wait.h"
#include "kit/base/tap_any_where.h"
#include "secrets_store.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "shell/window/window_mgr.h"
#include "shell/window/window_setup.h"

#include "app/support/test_home.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace zantaro::shell {
namespace {

using test::FakeCore;
using test::waitUntil;
using namespace std::chrono_literals;

// Each test loads a fresh window over the fake core, so SetUp first resets the shared core,
// secrets store, app data and global state; without this, tokens, calls or flags left by one test
// would shape the next window.
class WindowTest : public ::testing::Test, protected test::MainWindowLoader {
protected:
    void SetUp() override {
        FakeCore::instance().reset();
        platform::SecretsStore::shared().resetForTesting();
        AppDataManager::shared().resetForTesting();
        GlobalAppStates::shared().resetForTesting();
    }

    // The engine goes first so the window and its QML are destroyed before waitForCoreOrder runs
    // and the fake core's record is cleared; clearing first would let calls made during teardown
    // land in the next test's record.
    void TearDown() override {
        engine.reset();
        waitForCoreOrder();
        FakeCore::instance().reset();
    }

    // Named by the main (runWindowTests), emptied for each test.
    test::TempDir& home = test::freshTestHome();
};

// The window must not be smaller than 1300 by 750 and must have no upper limit. It must be the
// window WindowMgr hands out, open on the main view, and expose the global state as its
// globalState property for QML to bind.
TEST_F(WindowTest, TheWindowIsAtLeast1300By750WithTheOverlayAndTheAppStateAtItsRoot) {
    auto* window = load();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->minimumWidth(), 1300);
    EXPECT_EQ(window->minimumHeight(), 750);
    EXPECT_GE(window->width(), 1300);
    EXPECT_GE(window->height(), 750);
    EXPECT_EQ(window->maximumWidth(), (1 << 24) - 1);  // Qt's largest window size: no upper limit
    EXPECT_EQ(window->maximumHeight(), (1 << 24) - 1);
    EXPECT_EQ(window->color(), QColor(Qt::gray));
    EXPECT_EQ(WindowMgr::shared().nsWindow(), window);
    EXPECT_EQ(WindowMgr::shared().currentWindow(), OpenWindows::MainView);

    // The dropdown overlay spans the whole window, so its size must equal the window's own size,
    // not merely fit inside it.
    auto* overlay = child(window, "dropdownProvider");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->width(), window->width());
    EXPECT_EQ(overlay->height(), window->height());
    EXPECT_EQ(window->property("globalState").value<QObject*>(), &GlobalAppStates::shared());
}

// A general alert notification with a message must not reach the toast. The 300 ms spin gives it
// time to show if it wrongly would.
TEST_F(WindowTest, AToastShowsInTheBannerAndOnlyAToastDoes) {
    auto* window = load();
    ASSERT_TRUE(window);
    auto* toast = child(window, "toast");
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->isVisible());

    AppEvents::shared().post(QString::fromLatin1(notification::needShowAlert),
                             {{QString::fromLatin1(notification::key::msg), QStringLiteral("not a toast")}});
    test::spin(300ms);
    EXPECT_FALSE(toast->isVisible());

    // showToast makes the banner visible. A second call replaces both message and type at once,
    // with no wait and no fade of the first.
    showToast(QStringLiteral("The API port is already in use"), AppAlertType::Error);
    ASSERT_TRUE(waitUntil([&] { return toast->isVisible(); }));
    EXPECT_EQ(toast->property("message").toString(), QStringLiteral("The API port is already in use"));
    showToast(QStringLiteral("Apply setting success"), AppAlertType::Success);  // a newer one takes its place
    EXPECT_EQ(toast->property("message").toString(), QStringLiteral("Apply setting success"));
    EXPECT_EQ(toast->property("type").toInt(), static_cast<int>(AppAlertType::Success));
}

// The toast's timing rule in real time.
TEST_F(WindowTest, AToastGoesFiveSecondsAfterItCame) {
    auto* window = load();
    ASSERT_TRUE(window);
    auto* toast = child(window, "toast");
    ASSERT_TRUE(toast);
    // At 4500 ms the toast still counts as shown. waitUntil then allows two more seconds, so the
    // hide must land between 4.5 s and 6.5 s after showToast.
    showToast(QStringLiteral("gone soon"), AppAlertType::Error);
    test::spin(4500ms);
    EXPECT_TRUE(toast->property("shown").toBool());
    ASSERT_TRUE(waitUntil([&] { return !toast->isVisible(); }, 2s));
}

TEST_F(WindowTest, TheHiddenShortcutsToggleTheProtocolFlagAndSaySo) {
    auto* window = load();
    ASSERT_TRUE(window);
    // Key clicks only reach the shortcuts of an active window, so activation is awaited before the
    // first one.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* toast = child(window, "toast");

    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // The core call is recorded later than the key click returns, so the count is polled.
    // Ctrl+Shift+K sends 1, clears legacyProtocol, and reports through an Error-typed toast.
    ASSERT_TRUE(waitUntil([&] { return FakeCore::instance().callsTo("SetNewProtocol").size() == 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("SetNewProtocol")[0].numbers, std::vector<int64_t>{1});
    EXPECT_FALSE(settings::read(settings::legacyProtocol));
    EXPECT_EQ(toast->property("message").toString(), QStringLiteral("Enable quic mode"));
    EXPECT_EQ(toast->property("type").toInt(), static_cast<int>(AppAlertType::Error));

    // Ctrl+Shift+L sends 0 as the second SetNewProtocol call and sets legacyProtocol again.
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return FakeCore::instance().callsTo("SetNewProtocol").size() == 2; }));
    EXPECT_EQ(FakeCore::instance().callsTo("SetNewProtocol")[1].numbers, std::vector<int64_t>{0});
    // Kept for this run's later hand-overs; the next start takes the new one again.
    EXPECT_TRUE(settings::read(settings::legacyProtocol));
    EXPECT_EQ(toast->property("message").toString(), QStringLiteral("Disable quic mode"));
}

// A MouseArea that takes every button sits 200 by 200 above the content at z 100. Three presses
// inside it: left and right are announced, middle is not, and the area still counts all three, so
// announcing never consumes the press.
TEST_F(WindowTest, AMouseDownAnywhereIsAnnouncedOnceAndStillReachesItsItem) {
    auto* window = load();
    ASSERT_TRUE(window);
    QQmlComponent component(engine.get());
    // The component is compiled from inline source with an empty URL, so any error shows only
    // through errorString.
    component.setData(
        "import QtQuick\nMouseArea { property int presses: 0; acceptedButtons: Qt.AllButtons;"
        " onPressed: presses++ }",
        QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* area = qobject_cast<QQuickItem*>(created.get());
    ASSERT_TRUE(area) << component.errorString().toStdString();
    area->setParentItem(window->contentItem());
    area->setSize(QSizeF(200, 200));
    area->setZ(100);

    // Both the app-event announcement and the kit's posted signal are counted. The connection ends
    // with the receiver at the end of the test, since Qt drops connections whose context object is
    // gone.
    int announced = 0;
    int kitTaps = 0;
    QObject receiver;
    AppEvents::shared().observe(QString::fromLatin1(notification::onTapAnyWhere), &receiver,
                                [&](const QVariantMap&) { ++announced; });
    QObject::connect(&kit::TapAnyWhere::shared(), &kit::TapAnyWhere::posted, &receiver, [&] { ++kitTaps; });

    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mousePress(window, Qt::RightButton, {}, QPoint(60, 60));
    QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(60, 60));
    QTest::mousePress(window, Qt::MiddleButton, {}, QPoint(70, 70));  // not a left or right click
    QTest::mouseRelease(window, Qt::MiddleButton, {}, QPoint(70, 70));
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(kitTaps, 2);
    EXPECT_EQ(area->property("presses").toInt(), 3);
}

// The access token and public address are set before load, so the window's first layout shows a
// signed-in main view with its address and an enabled forwarded-ports button.
TEST_F(WindowTest, TheWindowOpensOnTheMainWindowWithTheAccountsPublicIp) {
    auto& data = AppDataManager::shared();
    data.setAccessToken(models::AuthTokenDetail{std::nullopt, "tb-demo-access-token"});
    models::UserIpResult userIp;
    userIp.ip = "203.0.113.7";
    data.userIp = userIp;

    auto* window = load();
    ASSERT_TRUE(window);
    for (const char* name : {"homeView", "leftMenu", "header", "ProxyListView", "bottomBar", "accountArea"}) {
        auto* item = child(window, name);
        ASSERT_TRUE(item) << name;
        EXPECT_TRUE(item->isVisible()) << name;
    }
    auto* publicIp = child(window, "publicIp");
    ASSERT_TRUE(publicIp);
    EXPECT_EQ(publicIp->property("text").toString(), QStringLiteral("203.0.113.7"));
    auto* forward = child(window, "portForwardListButton");
    ASSERT_TRUE(forward);
    EXPECT_TRUE(forward->isEnabled());

    // A newer reply about the public address reaches the header.
    userIp.ip = "203.0.113.8";
    data.userIp = userIp;
    // After the refresh notification the header text is checked at once, with no wait, so the
    // update must happen inside post.
    AppEvents::shared().post(QString::fromLatin1(notification::onRefreshUserIp));
    EXPECT_EQ(publicIp->property("text").toString(), QStringLiteral("203.0.113.8"));

    // Sign-out disables the forwarded-ports button.
    data.logout();
    // logout takes effect later than it returns, so the disabled button is polled for.
    ASSERT_TRUE(waitUntil([&] { return !forward->isEnabled(); }));
}

}  // namespace
}  // namespace zantaro::shell

// runWindowTests sets up the test home that freshTestHome hands to each fixture.
int main(int argc, char** argv) {
    return zantaro::test::runWindowTests(argc, argv);
}
