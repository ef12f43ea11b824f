// Lines of one kind of event that can come in floods (a refused client, a
// link made again), within the refusal log's allowance (refusal_log.h): the
// first few of each interval in full, then one count, written when the
// interval ends even if no event comes to carry it. The caller's event loop
// does the waiting: `wakeAfter` calls back after a delay. Header-only, so the
// core and the application share one rule without linking each other.
#pragma once

#include "zantaro/refusal_log.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro {

class BoundedLines {
public:
    using Write = std::function<void(const std::string& line)>;
    using WakeAfter = std::function<void(std::chrono::milliseconds delay, std::function<void()> call)>;

    // `what` names the events in the count ("refused client connections").
    BoundedLines(std::string what, Write write, WakeAfter wakeAfter)
        : state_(std::make_shared<State>(std::move(what), std::move(write), std::move(wakeAfter))) {}

    // One more event: whether its own line is to be written in full (the
    // caller writes it). The count of an interval that ended is written first.
    bool take(RefusalLimits limits = {}) {
        std::lock_guard lock(state_->mutex);
        state_->log->setLimits(limits);
        const auto lines = state_->log->refused(RefusalLog::Clock::now());
        if (lines.summary) state_->write(*lines.summary);
        arm(state_);
        return lines.inFull;
    }

    // Starts afresh, as at the process's start.
    void forget() {
        std::lock_guard lock(state_->mutex);
        state_->log.emplace(state_->what);
    }

private:
    struct State {
        State(std::string what, Write write, WakeAfter wakeAfter)
            : what(std::move(what)), write(std::move(write)), wakeAfter(std::move(wakeAfter)), log(std::in_place, this->what) {}
        const std::string what;
        const Write write;
        const WakeAfter wakeAfter;
        std::mutex mutex;
        // Made anew, not assigned: the log owns a lock of its own.
        std::optional<RefusalLog> log;
        bool summaryWaits = false;  // a wake-up will write the count of the interval under way
    };

    // Once an interval has left an event out, its count is written when it ends.
    static void arm(const std::shared_ptr<State>& state) {
        const auto due = state->log->summaryDue();
        if (!due || state->summaryWaits) return;
        state->summaryWaits = true;
        const auto delay =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(*due - RefusalLog::Clock::now(), RefusalLog::Clock::duration{}));
        state->wakeAfter(delay, [weak = std::weak_ptr<State>(state)] {
            const auto state = weak.lock();
            if (!state) return;
            std::lock_guard lock(state->mutex);
            state->summaryWaits = false;
            if (const auto summary = state->log->summaryIfDue(RefusalLog::Clock::now())) state->write(*summary);
            arm(state);
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace zantaro
