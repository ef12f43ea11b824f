/*
 * Drives TestProgressMachine from two sources: a one-second QTimer for runner ticks and a
 * DeadlineWaker for scheduled steps. Every entry point snapshots the values first, so apply emits
 * valuesChanged only when they differ.
 */
#include "kit/animations/test_loading_state.h"

namespace zantaro::kit {

TestLoadingState::TestLoadingState(QObject* parent)
    : QObject(parent), waker_([this](qint64 nowMs) {
          const TestLoadingValues before = machine_.values();
          const bool checkWhole = machine_.advanceTo(nowMs);
          // Re-armed after every advance with the next step's time, which may be none.
          waker_.wakeAt(machine_.nextDueMs());
          apply(before, checkWhole);
      }) {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] {
        const TestLoadingValues before = machine_.values();
        machine_.tick();
        apply(before, false);
    });
}

void TestLoadingState::setState(double state) {
    if (state == machine_.state()) return;
    const TestLoadingValues before = machine_.values();
    // The waker's clock stamps the new steps so their due times compare with the times it later
    // passes to advanceTo.
    machine_.setState(state, waker_.nowMs());
    waker_.wakeAt(machine_.nextDueMs());
    emit stateChanged();
    apply(before, false);
}

void TestLoadingState::appear() {
    const TestLoadingValues before = machine_.values();
    machine_.appear();
    tick_.start();
    apply(before, false);
}

void TestLoadingState::disappear() {
    // Only the tick stops; steps already scheduled still run through the waker.
    tick_.stop();
}

void TestLoadingState::apply(const TestLoadingValues& before, bool checkWhole) {
    if (!(before == machine_.values())) emit valuesChanged();
    if (checkWhole) emit completed();
}

}  // namespace zantaro::kit
