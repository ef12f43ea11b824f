// A scheduler on a manual clock for the kit's state machines: steps run only
// when a test advances the clock, in time order, so timing rules are checked
// to the millisecond without waiting.
#pragma once

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <vector>

#include "kit/base/kit_scheduler.h"

namespace zantaro::kit::testing {

class ManualScheduler final : public KitScheduler {
public:
    Ticket schedule(QObject* context, double seconds, std::function<void()> step) override {
        tasks_.push_back(
            {++lastTicket_, nowMs_ + toMilliseconds(seconds), QPointer<QObject>(context), std::move(step)});
        return lastTicket_;
    }

    void cancel(Ticket ticket) override {
        std::erase_if(tasks_, [ticket](const Task& task) { return task.ticket == ticket; });
    }

    // Moves the clock `ms` forward, running each step as its time comes
    // (steps scheduled meanwhile included).
    void advanceMs(qint64 ms) {
        const qint64 target = nowMs_ + ms;
        for (;;) {
            auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
                return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.ticket < b.ticket;
            });
            if (next == tasks_.end() || next->dueMs > target) break;
            Task task = std::move(*next);
            tasks_.erase(next);
            nowMs_ = task.dueMs;
            if (task.context) task.step();
        }
        nowMs_ = target;
    }

    // Runs what is due now (the next turn of the event loop).
    void settle() { advanceMs(0); }

    qint64 nowMs() const { return nowMs_; }
    size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        Ticket ticket;
        qint64 dueMs;
        QPointer<QObject> context;
        std::function<void()> step;
    };

    Ticket lastTicket_ = 0;
    qint64 nowMs_ = 0;
    std::vector<Task> tasks_;
};

}  // namespace zantaro::kit::testing
