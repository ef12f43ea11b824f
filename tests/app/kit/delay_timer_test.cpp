// The delay timer's arming, restarting, cancelling and destruction, in real
// time on a plain event loop (no display).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>

#include "delay_timer.h"

namespace zantaro::kit {
namespace {

// Creates the one application object on the first call and returns it on every later one; argc and
// argv are static because the application keeps referring to them while it lives.
QCoreApplication& coreApp() {
    static int argc = 1;
    static char name[] = "kit_delay_timer_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);  // leaked on purpose
    return *app;
}

// Counts ticks; cancels on each tick when asked to, as every user does.
struct TickRecorder {
    explicit TickRecorder(DelayTimer& timer, bool cancelOnTick) {
        QObject::connect(&timer, &DelayTimer::tick, &timer, [this, &timer, cancelOnTick](const QDateTime&) {
            // Cancelling before anything else is what turns an armed timer into a one-shot;
            // HandlerThatDoesNotCancelTicksEveryDuration shows it repeating without this.
            if (cancelOnTick) timer.cancel();
            ++ticks;
            sinceStart.push_back(clock.elapsed());
            payloads.push_back(timer.userData());
            // Once any tick arrives off the application's thread this stays false for good.
            onMainThread = onMainThread && QThread::currentThread() == coreApp().thread();
        });
        // Started as the recorder is built, just before each test's start(), so sinceStart
        // approximates the time since arming.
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
    void SetUp() override { coreApp(); }
};

TEST_F(DelayTimerTest, NeverStartedNeverTicks) {
    // Durations are in seconds: 0.02 is 20 ms, so the 120 ms wait spans six of them.
    auto timer = std::make_unique<DelayTimer>(0.02);
    TickRecorder recorder(*timer, true);
    EXPECT_FALSE(timer->armed());
    QTest::qWait(120);
    EXPECT_EQ(recorder.ticks, 0);
    timer.reset();  // nothing to cancel
}

TEST_F(DelayTimerTest, OneArmingYieldsOneTickAfterTheDelayWhenTheHandlerCancels) {
    DelayTimer timer(0.1);
    TickRecorder recorder(timer, true);
    timer.start();
    EXPECT_TRUE(timer.armed());
    QTest::qWait(350);
    ASSERT_EQ(recorder.ticks, 1);
    // 95 rather than 100 leaves room for the event loop's timer granularity on a 0.1 s delay.
    EXPECT_GE(recorder.sinceStart[0], 95);
    EXPECT_TRUE(recorder.onMainThread);
    EXPECT_FALSE(timer.armed());
}

TEST_F(DelayTimerTest, HandlerThatDoesNotCancelTicksEveryDuration) {
    DelayTimer timer(0.05);
    TickRecorder recorder(timer, false);
    timer.start();
    QTest::qWait(290);
    // 290 ms at 50 ms a tick ideally gives five ticks; the range 3 to 6 absorbs late or early
    // wake-ups.
    EXPECT_GE(recorder.ticks, 3);
    EXPECT_LE(recorder.ticks, 6);
    EXPECT_TRUE(timer.armed());
    timer.cancel();
}

TEST_F(DelayTimerTest, RestartingDropsThePendingTickAndCountsFromTheLastStart) {
    DelayTimer timer(0.1);
    TickRecorder recorder(timer, true);
    timer.start();
    // Restarting 50 ms in: had the first arming survived, it would tick about 50 ms after the
    // second start, below the 95 ms checked at the end.
    QTest::qWait(50);
    QElapsedTimer sinceSecondStart;
    sinceSecondStart.start();
    timer.start();
    qint64 tickedAfter = -1;
    QObject::connect(&timer, &DelayTimer::tick, &timer, [&] { tickedAfter = sinceSecondStart.elapsed(); });
    QTest::qWait(400);
    EXPECT_EQ(recorder.ticks, 1);
    EXPECT_GE(tickedAfter, 95);
}

TEST_F(DelayTimerTest, DestroyingAnArmedTimerDropsItsTick) {
    int ticks = 0;
    auto timer = std::make_unique<DelayTimer>(0.05);
    QObject::connect(timer.get(), &DelayTimer::tick, [&ticks] { ++ticks; });
    timer->start();
    // Destroyed 10 ms into a 50 ms delay; the 150 ms wait then covers three delays.
    QTest::qWait(10);
    timer.reset();
    QTest::qWait(150);
    EXPECT_EQ(ticks, 0);
}

TEST_F(DelayTimerTest, HandlerReadsThePayloadAsItIsAtTickTime) {
    DelayTimer timer(0.05);
    TickRecorder recorder(timer, true);
    timer.setUserData(QStringLiteral("open"));
    timer.start();
    // Changed after start(): the tick must report false, not the string set before arming.
    timer.setUserData(false);
    QTest::qWait(200);
    ASSERT_EQ(recorder.payloads.size(), 1);
    EXPECT_EQ(recorder.payloads[0], QVariant(false));
}

TEST_F(DelayTimerTest, StartAfterACancelledTickTicksOnceMore) {
    DelayTimer timer(0.05);
    TickRecorder recorder(timer, true);
    timer.start();
    QTest::qWait(150);
    ASSERT_EQ(recorder.ticks, 1);
    timer.start();
    QTest::qWait(150);
    EXPECT_EQ(recorder.ticks, 2);
}

TEST_F(DelayTimerTest, NegativeDurationIsTreatedAsNoDelay) {
    DelayTimer timer(-1.0);
    // -1.0 reads back as 0.0, and a 50 ms wait is then enough for the single tick.
    EXPECT_EQ(timer.duration(), 0.0);
    TickRecorder recorder(timer, true);
    timer.start();
    QTest::qWait(50);
    EXPECT_EQ(recorder.ticks, 1);
}

}  // namespace
}  // namespace zantaro::kit
