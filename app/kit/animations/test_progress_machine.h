// The port test indicator's state machine, without timers: the caller feeds
// the progress number (`state`: 0 idle, (0, 1] running, 3 finished), the
// one-second ticks and the current time, and reads the animated
// parameters. Times are milliseconds on any monotonic clock.
#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace zantaro::kit {

struct TestLoadingValues {
    double stateX = 1.0;        // bar: 1 full pill, 0 track, -1 slid out
    double stateX2 = 0.0;       // runner: 0 stopped, then one more per sweep
    double currentState = 0.0;  // check mark: < 1.8 none, 2 partly drawn, 3 whole

    friend bool operator==(const TestLoadingValues&, const TestLoadingValues&) = default;
};

class TestProgressMachine {
public:
    static constexpr qint64 kFinishCheckDelayMs = 200;  // after `state` 3
    static constexpr qint64 kAbortCheckDelayMs = 100;   // after `state` 0 straight from running
    static constexpr qint64 kAbortRestDelayMs = 1000;   // then back to rest

    explicit TestProgressMachine(TestLoadingValues initial = {}, double state = 0.0);

    double state() const { return state_; }
    const TestLoadingValues& values() const { return values_; }

    // The view came on screen.
    void appear();
    // The one-second tick: one more runner sweep while a test runs.
    void tick();
    // The caller's number changed. Steps that an earlier change scheduled
    // are dropped: they belong to a transition that is over.
    void setState(double state, qint64 nowMs);
    // Runs the scheduled steps due by `nowMs`, in order. Returns whether the
    // check mark became whole on the way.
    bool advanceTo(qint64 nowMs);
    std::optional<qint64> nextDueMs() const;

private:
    enum class Step { CompleteCheck, BackToRest };
    struct Scheduled {
        qint64 dueMs;
        Step step;
    };

    void schedule(qint64 dueMs, Step step);

    double state_;
    TestLoadingValues values_;
    std::vector<Scheduled> pending_;  // sorted by due time
};

}  // namespace zantaro::kit
