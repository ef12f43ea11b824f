// The app-wide interface state and the window manager.
#include "global_app_states.h"
#include "window_mgr.h"

#include "qt_gtest.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace zantaro::shell {
namespace {

// Reads the shared states without setting anything, so these launch values hold only while no
// earlier test in the process has left a change behind; the next test undoes its own change with
// resetForTesting.
TEST(GlobalAppStates, AFreshLaunchStartsFromTheLaunchValues) {
    const auto& states = GlobalAppStates::shared();
    EXPECT_FALSE(states.isLogin());
    EXPECT_FALSE(states.isShowLoading());
    EXPECT_TRUE(states.isShowPopupUpdate());
    EXPECT_TRUE(states.needRefreshFavorite());
    EXPECT_TRUE(states.needRefreshTotay());
    EXPECT_EQ(states.planSelected(), GlobalAppStates::PlanSelectItem::plan1);
    EXPECT_EQ(states.planSelectedId(), 1);
    EXPECT_FALSE(states.isProxyStarted());
    EXPECT_FALSE(states.onAppReady());
    EXPECT_FALSE(states.onOpenAppError());
    EXPECT_FALSE(states.isRefund());
    EXPECT_EQ(states.refundState(), GlobalAppStates::RefundState::none);
    EXPECT_EQ(states.ipsCount(), 1);
}

// The second setIpsCount(4) stores an equal value, so ipsCountChanged fires once, not twice;
// resetForTesting then brings the count back to its launch value 1 for later tests in the same
// process.
TEST(GlobalAppStates, AChangeIsAnnouncedOnceAndTheSameValueIsNot) {
    auto& states = GlobalAppStates::shared();
    QSignalSpy spy(&states, &GlobalAppStates::ipsCountChanged);
    states.setIpsCount(4);
    states.setIpsCount(4);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(states.ipsCount(), 4);
    states.resetForTesting();
    EXPECT_EQ(states.ipsCount(), 1);
}

// Every kind's text parses back to that kind, and the text is the enumerator's own spelling,
// SpashView included.
TEST(WindowMgr, ShowsTheMainViewFromTheStartAndNamesItsKindsByTheirText) {
    EXPECT_EQ(WindowMgr::shared().currentWindow(), OpenWindows::MainView);
    EXPECT_EQ(WindowMgr::shared().nsWindow(), nullptr);
    for (OpenWindows window : allOpenWindows) EXPECT_EQ(openWindowsFromText(openWindowsText(window)), window);
    EXPECT_EQ(openWindowsText(OpenWindows::SpashView), QStringLiteral("SpashView"));
    // Parsing is exact: a different case, a trailing space, the empty text and the corrected
    // spelling SplashView all give no value.
    for (const char* text : {"mainview", "MainView ", "", "SplashView"}) {
        EXPECT_FALSE(openWindowsFromText(QString::fromLatin1(text))) << text;
    }
}

}  // namespace
}  // namespace zantaro::shell
