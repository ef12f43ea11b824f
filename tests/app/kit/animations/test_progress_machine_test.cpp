// The port test indicator's state machine, stepped through its sequences on a
// made-up clock: rest, running, finished, back to rest, and the stops between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/animations/test_progress_machine.h"

namespace zantaro::kit {
namespace {

// One event and the values it must leave behind.
struct Step {
    // State moves the clock to atMs and then calls setState. Tick calls tick() with no time.
    // Advance only moves the clock and records whether advanceTo reported the check mark becoming
    // whole.
    enum Kind { State, Tick, Advance } kind;
    qint64 atMs;
    double state;  // for State
    // The brace order is stateX, stateX2, currentState, as kRest and the sequences use it.
    TestLoadingValues expected;
    bool completes = false;  // for Advance: the check mark became whole
};

Step setTo(qint64 atMs, double state, TestLoadingValues expected) {
    return {Step::State, atMs, state, expected};
}
// Tick ignores time, so its atMs is 0 and never read.
Step tick(TestLoadingValues expected) {
    return {Step::Tick, 0, 0.0, expected};
}
Step advance(qint64 atMs, TestLoadingValues expected, bool completes = false) {
    return {Step::Advance, atMs, 0.0, expected, completes};
}

struct Sequence {
    std::string name;
    double initialState;
    std::vector<Step> steps;
};

// Rest means the bar is full (stateX 1), the runner count is 0 and currentState is 0.
constexpr TestLoadingValues kRest{1, 0, 0};

class TestProgressSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(TestProgressSequence, RunsAsDescribed) {
    const Sequence& s = GetParam();
    // The machine is built with default values ({}) and the sequence's initial state. appear()
    // runs before the first step, which is why an untouched machine already reads kRest.
    TestProgressMachine machine({}, s.initialState);
    machine.appear();
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        // Only Advance steps can set this, so State and Tick steps must expect completes to be
        // false.
        bool completed = false;
        switch (step.kind) {
            case Step::State:
                machine.advanceTo(step.atMs);
                machine.setState(step.state, step.atMs);
                break;
            case Step::Tick:
                machine.tick();
                break;
            case Step::Advance:
                completed = machine.advanceTo(step.atMs);
                break;
        }
        const TestLoadingValues& v = machine.values();
        EXPECT_EQ(v.stateX, step.expected.stateX) << s.name << ", step " << i;
        EXPECT_EQ(v.stateX2, step.expected.stateX2) << s.name << ", step " << i;
        EXPECT_EQ(v.currentState, step.expected.currentState) << s.name << ", step " << i;
        EXPECT_EQ(completed, step.completes) << s.name << ", step " << i;
    }
}

// Trace of the first sequence: 0.05 at 0 starts the runner with stateX2 at 1, and each tick while
// running adds 1. 3.0 at 2000 gives {-1, 4, 2}. The check becomes whole 200 ms later, at 2200,
// where advanceTo returns true. 0.0 at 5000 goes straight back to rest.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TestProgressSequence,
    ::testing::Values(
        Sequence{
            "a whole test: rest, running, finished, back to rest",
            0.0,
            {tick(kRest),  // idle ticks do nothing
             setTo(0, 0.05, {0, 1, 0.05}), tick({0, 2, 0.05}), setTo(100, 0.1, {0, 2, 0.1}), tick({0, 3, 0.1}),
             setTo(900, 1.0, {0, 3, 1.0}), tick({0, 4, 1.0}), setTo(2000, 3.0, {-1, 4, 2}), advance(2199, {-1, 4, 2}),
             advance(2200, {-1, 4, 3}, true), tick({-1, 4, 3}),  // the runner stops once finished
             setTo(5000, 0.0, kRest), advance(9000, kRest)}},
        Sequence{"a tick never starts the runner",
                 0.5,  // created while a test runs: no change has come yet
                 {tick({1, 0, 0}), tick({1, 0, 0}), setTo(0, 0.6, {0, 1, 0.6}), tick({0, 2, 0.6})}},
        Sequence{"stopped while running: the check is drawn, then rest after a second",
                 0.0,
                 {setTo(0, 0.5, {0, 1, 0.5}), setTo(1000, 0.0, {-1, 1, 2}), advance(1099, {-1, 1, 2}),
                  advance(1100, {-1, 1, 3}, true), advance(1999, {-1, 1, 3}), advance(2000, kRest)}},
        Sequence{"finished straight from rest",
                 0.0,
                 {setTo(0, 3.0, {-1, 0, 2}), advance(200, {-1, 0, 3}, true), setTo(1000, 0.0, kRest)}},
        Sequence{"a later finish draws the check again",
                 0.0,
                 {setTo(0, 3.0, {-1, 0, 2}), advance(200, {-1, 0, 3}, true), setTo(500, 4.0, {-1, 0, 2}),
                  advance(700, {-1, 0, 3}, true)}},
        Sequence{"a fraction after a finish follows the fraction",
                 0.0,
                 {setTo(0, 3.0, {-1, 0, 2}), advance(300, {-1, 0, 3}, true), setTo(400, 0.2, {0, 1, 0.2})}},
        // The steps a change schedules belong to it: a later change drops them.
        Sequence{"idle again before the check completes: no check is left on the pill",
                 0.0,
                 {setTo(0, 3.0, {-1, 0, 2}), setTo(100, 0.0, kRest), advance(300, kRest), advance(5000, kRest)}},
        Sequence{"a new test within a second of a stop keeps running",
                 0.0,
                 {setTo(0, 0.5, {0, 1, 0.5}), setTo(1000, 0.0, {-1, 1, 2}), setTo(1050, 0.05, {0, 1, 0.05}),
                  advance(2100, {0, 1, 0.05}), tick({0, 2, 0.05})}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(TestProgressMachine, AppearingRestsTheBarFull) {
    // The values passed in are overwritten by appear(), which rests the bar full whatever it held.
    TestProgressMachine machine({0, 0, 0});
    machine.appear();
    EXPECT_EQ(machine.values().stateX, 1.0);
}

TEST(TestProgressMachine, TheSameStateAgainIsNoChange) {
    TestProgressMachine machine;
    machine.setState(3.0, 0);
    machine.advanceTo(200);
    // Repeating 3.0 schedules nothing. currentState stays 3, not 2, and nothing is due; a real
    // change would have restarted the check.
    machine.setState(3.0, 250);  // the caller recomputes on every redraw
    EXPECT_EQ(machine.values().currentState, 3.0);
    EXPECT_FALSE(machine.nextDueMs());
}

// A running test schedules nothing, because ticks come from the caller. The stop at 1000 schedules
// the check at 1100, 100 ms later, and then rest at 2000, one second after the stop.
TEST(TestProgressMachine, TellsWhenItNextNeedsTheClock) {
    TestProgressMachine machine;
    EXPECT_FALSE(machine.nextDueMs());
    machine.setState(0.5, 0);
    EXPECT_FALSE(machine.nextDueMs());
    machine.setState(0.0, 1000);
    EXPECT_EQ(machine.nextDueMs(), 1100);
    machine.advanceTo(1100);
    EXPECT_EQ(machine.nextDueMs(), 2000);
    machine.advanceTo(2000);
    EXPECT_FALSE(machine.nextDueMs());
}

}  // namespace
}  // namespace zantaro::kit
