// The delay timer's arming, restarting, cancelling and destruction, in real
// time on a plain event loop (no display).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>

#include "app/kit/kit_core_app.h"
#include "kit/base/delay_timer.h"

namespace zantaro::kit {
namespace {

using testing::waitUntil;

// Counts ticks; cancels on each tick when asked to, as every user does.
struct TickRecorder {
    // The connection uses the timer as its context, so the handler is dropped when the timer is
    // destroyed. The clock starts here, not at start(), so each test builds the recorder just
    // before arming.
    explicit TickRecorder(DelayTimer& timer, bool cancelOnTick) {
        QObject::connect(&timer, &DelayTimer::tick, &timer, [this, &timer, cancelOnTick](const QDateTime&) {
            // Cancelling before counting means armed() is already false once a test sees the tick.
            // Without the cancel, the timer keeps ticking every duration.
            if (cancelOnTick) timer.cancel();
            ++ticks;
            sinceStart.push_back(clock.elapsed());
            payloads.push_back(timer.userData());
            // The flag is sticky: one tick off the application's thread leaves it false for good.
            onMainThread = onMainThread && QThread::currentThread() == testing::kitCoreApp().thread();
        });
        clock.start();
    }

    int ticks = 0;
    QElapsedTimer clock;
    std::vector<qint64> sinceStart;
    QVariantList payloads;
    bool onMainThread = true;
};

class DelayTimerTest : public ::testing::Test {
protected:
    // The core application must exist before any timer is made and before QTest::qWait runs its
    // event loop.
    void SetUp() override { testing::kitCoreApp(); }
};

TEST_F(DelayTimerTest, NeverStartedNeverTicks) {
    // Held by pointer so the timer can be destroyed while the recorder still lives.
    auto timer = std::make_unique<DelayTimer>(0.02);
    TickRecorder recorder(*timer, true);
    EXPECT_FALSE(timer->armed());
    // 120 ms is six 20 ms durations, so a tick from a timer that was never started would have
    // shown.
    QTest::qWait(120);
    EXPECT_EQ(recorder.ticks, 0);
    timer.reset();  // nothing to cancel
}

TEST_F(DelayTimerTest, OneArmingYieldsOneTickAfterTheDelayWhenTheHandlerCancels) {
    DelayTimer timer(0.1);
    TickRecorder recorder(timer, true);
    timer.start();
    EXPECT_TRUE(timer.armed());
    ASSERT_TRUE(waitUntil([&] { return recorder.ticks > 0; }));
    // 250 ms is two and a half more delays, so a repeat would be counted if the cancel inside the
    // handler failed.
    QTest::qWait(250);
    ASSERT_EQ(recorder.ticks, 1);
    // 95 rather than 100 leaves 5 ms of slack for clock granularity.
    EXPECT_GE(recorder.sinceStart[0], 95);
    EXPECT_TRUE(recorder.onMainThread);
    EXPECT_FALSE(timer.armed());
}

TEST_F(DelayTimerTest, HandlerThatDoesNotCancelTicksEveryDuration) {
    DelayTimer timer(0.05);
    TickRecorder recorder(timer, false);
    timer.start();
    // 145 is three 50 ms delays less the same 5 ms of slack.
    ASSERT_TRUE(waitUntil([&] { return recorder.ticks >= 3; }));
    // The third tick cannot come before three delays have passed.
    EXPECT_GE(recorder.sinceStart[2], 145);
    EXPECT_TRUE(timer.armed());
    timer.cancel();
}

TEST_F(DelayTimerTest, RestartingDropsThePendingTickAndCountsFromTheLastStart) {
    // 0.3 s restarted after 0.1 s: room for a slow machine on either side.
    DelayTimer timer(0.3);
    TickRecorder recorder(timer, true);
    timer.start();
    // 100 ms is a third of the 300 ms delay, so nothing may have ticked yet.
    QTest::qWait(100);
    ASSERT_EQ(recorder.ticks, 0);
    QElapsedTimer sinceSecondStart;
    sinceSecondStart.start();
    timer.start();
    qint64 tickedAfter = -1;
    // Connected after the restart, so it times the first tick from the second start.
    QObject::connect(&timer, &DelayTimer::tick, &timer, [&] { tickedAfter = sinceSecondStart.elapsed(); });
    ASSERT_TRUE(waitUntil([&] { return recorder.ticks > 0; }));
    QTest::qWait(350);
    EXPECT_EQ(recorder.ticks, 1);
    // A tick left over from the first arming would arrive at about 200 ms and fail this.
    EXPECT_GE(tickedAfter, 295);
}

TEST_F(DelayTimerTest, DestroyingAnArmedTimerDropsItsTick) {
    int ticks = 0;
    auto timer = std::make_unique<DelayTimer>(0.2);
    QObject::connect(timer.get(), &DelayTimer::tick, [&ticks] { ++ticks; });
    timer->start();
    QTest::qWait(10);
    ASSERT_EQ(ticks, 0);
    // Destroyed 10 ms into a 200 ms delay. The 350 ms wait that follows covers the moment it would
    // have fired.
    timer.reset();
    QTest::qWait(350);
    EXPECT_EQ(ticks, 0);
}

TEST_F(DelayTimerTest, HandlerReadsThePayloadAsItIsAtTickTime) {
    DelayTimer timer(0.05);
    TickRecorder recorder(timer, true);
    timer.setUserData(QStringLiteral("open"));
    timer.start();
    // The payload changes after start(). The handler reads userData() at tick time, so it must see
    // false, not "open".
    timer.setUserData(false);
    ASSERT_TRUE(waitUntil([&] { return recorder.ticks > 0; }));
    ASSERT_EQ(recorder.payloads.size(), 1);
    EXPECT_EQ(recorder.payloads[0], QVariant(false));
}

TEST_F(DelayTimerTest, StartAfterACancelledTickTicksOnceMore) {
    DelayTimer timer(0.05);
    TickRecorder recorder(timer, true);
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return recorder.ticks == 1; }));
    EXPECT_FALSE(timer.armed());
    // Re-arming after the handler's cancel. The 150 ms that follow, three delays, check that only
    // this one extra tick comes.
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return recorder.ticks == 2; }));
    QTest::qWait(150);
    EXPECT_EQ(recorder.ticks, 2);
}

TEST_F(DelayTimerTest, NegativeDurationIsTreatedAsNoDelay) {
    DelayTimer timer(-1.0);
    // The negative duration is clamped to zero, yet the tick still arrives only through the event
    // loop.
    EXPECT_EQ(timer.duration(), 0.0);
    TickRecorder recorder(timer, true);
    timer.start();
    EXPECT_TRUE(waitUntil([&] { return recorder.ticks == 1; }));
}

}  // namespace
}  // namespace zantaro::kit
