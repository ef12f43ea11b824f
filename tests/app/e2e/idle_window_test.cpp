// The window at rest, as a user leaves it: signed in, with the update offer
// put off (the header keeps its pulsing "New Update" badge). The badge
// pulses a few times and rests; then the window draws no frame until
// something changes, and pulses again when it gains the focus back.
#include "app/e2e/app_window_fixture.h"

#include <QQuickWindow>
#include <QWindow>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class IdleWindow : public AppWindowTest {};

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

}  // namespace
}  // namespace zantaro::test
