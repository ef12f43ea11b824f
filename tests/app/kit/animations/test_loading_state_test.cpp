// The port test indicator's state on the real clock: the one-second runner
// tick, the delayed check mark and its completion signal.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "app/kit/kit_core_app.h"
#include "kit/animations/test_loading_state.h"

namespace zantaro::kit {
namespace {

using testing::kitCoreApp;
using testing::waitUntil;

class TestLoadingStateTest : public ::testing::Test {
protected:
    // Every test needs the application from kitCoreApp(), because TestLoadingState runs on real
    // timers that the tests wait on.
    void SetUp() override { kitCoreApp(); }
};

TEST_F(TestLoadingStateTest, TheRunnerSweepsOncePerSecondWhileATestRuns) {
    TestLoadingState state;
    state.appear();
    // Setting 0.5 starts the runner at once: stateX 0 and stateX2 1, as in the machine's own
    // sequences.
    state.setState(0.5);
    EXPECT_EQ(state.stateX(), 0.0);
    EXPECT_EQ(state.stateX2(), 1.0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return state.stateX2() == 2.0; }));
    // stateX2 moves from 1 to 2 only after one tick. The 50 ms slack allows for timer jitter.
    EXPECT_GE(clock.elapsed(), TestLoadingState::kTickMs - 50);
    state.disappear();
    // After disappear(), waiting more than a tick leaves stateX2 at 2, so the ticks have stopped.
    QTest::qWait(TestLoadingState::kTickMs + 200);
    EXPECT_EQ(state.stateX2(), 2.0);
}

TEST_F(TestLoadingStateTest, AFinishDrawsTheCheckAndSignalsWhenItIsWhole) {
    TestLoadingState state;
    QSignalSpy completed(&state, &TestLoadingState::completed);
    state.appear();
    state.setState(0.5);
    QElapsedTimer clock;
    clock.start();
    // 3.0 finishes the test: stateX jumps to -1 and currentState to 2 at once. It turns 3 only
    // after kFinishCheckDelayMs, and completed fires exactly once.
    state.setState(3.0);
    EXPECT_EQ(state.stateX(), -1.0);
    EXPECT_EQ(state.currentState(), 2.0);
    ASSERT_TRUE(waitUntil([&] { return state.currentState() == 3.0; }));
    EXPECT_GE(clock.elapsed(), TestProgressMachine::kFinishCheckDelayMs - 5);
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(TestLoadingStateTest, AStopWhileRunningRestsAfterOneSecond) {
    TestLoadingState state;
    state.appear();
    state.setState(0.5);
    QElapsedTimer clock;
    clock.start();
    // A stop while running draws the check first, with currentState 2. After kAbortRestDelayMs the
    // machine returns to rest, {1, 0, 0}.
    state.setState(0.0);
    EXPECT_EQ(state.currentState(), 2.0);
    ASSERT_TRUE(waitUntil([&] { return state.stateX() == 1.0; }));
    EXPECT_GE(clock.elapsed(), TestProgressMachine::kAbortRestDelayMs - 5);
    EXPECT_EQ(state.stateX2(), 0.0);
    EXPECT_EQ(state.currentState(), 0.0);
}

}  // namespace
}  // namespace zantaro::kit
