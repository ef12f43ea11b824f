/*
 * Turns changes of `state` into the three shape values. The immediate part is applied at once, and
 * the timed rest (completing the check, returning to rest) is queued in pending_ by due time for
 * advanceTo to drain.
 */
#include "kit/animations/test_progress_machine.h"

#include <algorithm>

namespace zantaro::kit {

TestProgressMachine::TestProgressMachine(TestLoadingValues initial, double state) : state_(state), values_(initial) {}

void TestProgressMachine::appear() {
    values_.stateX = 1.0;
}

void TestProgressMachine::tick() {
    if (state_ > 1.0 || state_ == 0.0) return;
    // Only a change of `state` starts the runner; a tick never does.
    if (values_.stateX2 == 0.0) return;
    values_.stateX2 += 1.0;
}

void TestProgressMachine::setState(double v, qint64 nowMs) {
    if (v == state_) return;
    state_ = v;
    // Clearing the queue means a further change before a completion is due cancels that
    // completion.
    pending_.clear();
    TestLoadingValues& x = values_;

    // A stopped runner starts and the bar slides out; a positive state then sets the bar to the
    // track. For example, 0.5 from idle gives stateX 0, stateX2 1 and currentState 0.5.
    if (v <= 1.0 && x.stateX2 == 0.0) {
        x.stateX2 = 1.0;
        x.stateX = -1.0;
    }
    if (v > 0.0) x.stateX = 0.0;
    if (v == 0.0) {
        // A slid-out bar, or a check not above 0 (NaN included), resets at once; otherwise the
        // abort below runs.
        if (x.stateX == -1.0 || !(x.currentState > 0.0)) {
            x = TestLoadingValues{};
            return;
        }
        // Stopped while running: finish the look anyway, then rest.
        x.stateX = -1.0;
        x.currentState = 2.0;
        schedule(nowMs + kAbortCheckDelayMs, Step::CompleteCheck);
        schedule(nowMs + kAbortRestDelayMs, Step::BackToRest);
        return;
    }
    if (v < 3.0) {
        x.currentState = v;
        return;
    }
    // Finishing before the check reached 2 or the bar slid out does both now and completes 200 ms
    // later. Otherwise the value is taken as is.
    if (x.currentState < 2.0 || x.stateX != -1.0) {
        x.stateX = -1.0;
        x.currentState = 2.0;
        schedule(nowMs + kFinishCheckDelayMs, Step::CompleteCheck);
    } else {
        x.currentState = v;
    }
}

void TestProgressMachine::schedule(qint64 dueMs, Step step) {
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), dueMs,
                                     [](qint64 due, const Scheduled& s) { return due < s.dueMs; });
    pending_.insert(at, Scheduled{dueMs, step});
}

bool TestProgressMachine::advanceTo(qint64 nowMs) {
    bool completed = false;
    while (!pending_.empty() && pending_.front().dueMs <= nowMs) {
        const Step step = pending_.front().step;
        pending_.erase(pending_.begin());
        if (step == Step::CompleteCheck) {
            values_.currentState = 3.0;
            completed = true;
        } else {
            // Resetting every value zeroes stateX2, which also stops further ticks from advancing
            // the runner.
            values_ = TestLoadingValues{};
        }
    }
    return completed;
}

std::optional<qint64> TestProgressMachine::nextDueMs() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.front().dueMs;
}

}  // namespace zantaro::kit
