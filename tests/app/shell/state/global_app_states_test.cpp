// The app-wide interface state and the window manager.
#include "shell/state/global_app_states.h"
#include "shell/window/window_mgr.h"

#include "app/shell/event_recorder.h"
#include "app/support/qt_gtest.h"
#include "app/support/qt_wait.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace zantaro::shell {
namespace {

// Reads the shared singleton as it stands, so this passes only while every test before it that
// changed the state has reset it at its end.
TEST(GlobalAppStates, AFreshLaunchStartsFromTheLaunchValues) {
    const auto& states = GlobalAppStates::shared();
    EXPECT_FALSE(states.isLogin());
    EXPECT_FALSE(states.isShowLoading());
    EXPECT_TRUE(states.isShowPopupUpdate());
    EXPECT_TRUE(states.needRefreshFavorite());
    EXPECT_TRUE(states.needRefreshTotay());
    // The plan id starts at 1, not 0; resetForTesting brings it back to this same 1, as the next
    // test checks.
    EXPECT_EQ(states.planSelectedId(), 1);
    EXPECT_FALSE(states.isProxyStarted());
    EXPECT_FALSE(states.onAppReady());
    EXPECT_FALSE(states.onOpenAppError());
    EXPECT_FALSE(states.isRefund());
    EXPECT_EQ(states.refundState(), GlobalAppStates::RefundState::none);
}

TEST(GlobalAppStates, AChangeIsAnnouncedOnceAndTheSameValueIsNot) {
    auto& states = GlobalAppStates::shared();
    QSignalSpy spy(&states, &GlobalAppStates::planSelectedIdChanged);
    states.setPlanSelectedId(4);
    // Setting the value already held emits nothing, so two calls with 4 leave the spy at a count
    // of 1.
    states.setPlanSelectedId(4);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(states.planSelectedId(), 4);
    // Puts the shared singleton back to its launch values so later tests in the process start
    // clean.
    states.resetForTesting();
    EXPECT_EQ(states.planSelectedId(), 1);
}

// Whatever showed the loading overlay, it never stays without an end: past
// the longest wait it goes, and a toast says no answer came. A wait that
// ended in time says nothing, and each showing gets its own wait.
TEST(GlobalAppStates, TheLoadingOverlayEndsWithAMessageWhenNoAnswerComes) {
    using namespace std::chrono_literals;
    auto& states = GlobalAppStates::shared();
    // With a 150 ms longest wait, the 300 ms spin below is twice the limit, long enough for any
    // leftover timer to fire.
    states.setLongestLoadingWaitForTesting(150ms);
    test::EventRecorder events;
    auto toasts = [&] { return events.named(QString::fromLatin1(notification::needShowAlert)); };

    states.setIsShowLoading(true);
    // Hiding right after showing must cancel that showing's wait, so the spin that follows posts
    // no toast.
    states.setIsShowLoading(false);
    test::spin(300ms);
    EXPECT_TRUE(toasts().empty());

    states.setIsShowLoading(true);
    ASSERT_TRUE(test::waitUntil([&] { return !states.isShowLoading(); }, 2s));
    ASSERT_EQ(toasts().size(), 1u);
    // The toast travels in the event payload under the msg key, as a ToashMessage held in a
    // QVariant.
    const auto toast = toasts()[0].value(QString::fromLatin1(notification::key::msg)).value<ToashMessage>();
    EXPECT_EQ(toast.type, AppAlertType::Error);
    EXPECT_TRUE(toast.message.contains(QStringLiteral("No answer came in time")));
    states.resetForTesting();
}

TEST(WindowMgr, ShowsTheMainViewFromTheStartAndNamesItsKindsByTheirText) {
    EXPECT_EQ(WindowMgr::shared().currentWindow(), OpenWindows::MainView);
    EXPECT_EQ(WindowMgr::shared().nsWindow(), nullptr);
    for (OpenWindows window : allOpenWindows) EXPECT_EQ(openWindowsFromText(openWindowsText(window)), window);
    EXPECT_EQ(openWindowsText(OpenWindows::SpashView), QStringLiteral("SpashView"));
    // Parsing is exact: lowercase, a trailing space, empty text and a spelling other than
    // "SpashView" all give no kind.
    for (const char* text : {"mainview", "MainView ", "", "SplashView"}) {
        EXPECT_FALSE(openWindowsFromText(QString::fromLatin1(text))) << text;
    }
}

}  // namespace
}  // namespace zantaro::shell
