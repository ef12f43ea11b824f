/*
 * Pairs a started elapsed clock with a single-shot precise QTimer, so a caller gets one callback,
 * carrying the current time, at its chosen deadline.
 */
#include "kit/animations/deadline_waker.h"

#include <algorithm>
#include <climits>

namespace zantaro::kit {

DeadlineWaker::DeadlineWaker(Callback onDue, QObject* parent) : QObject(parent), onDue_(std::move(onDue)) {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { onDue_(nowMs()); });
}

void DeadlineWaker::wakeAt(std::optional<qint64> dueMs) {
    if (!dueMs) {
        timer_.stop();
        return;
    }
    // A deadline already past fires at once (0 ms). One beyond int's range is cut to INT_MAX ms.
    timer_.start(int(std::clamp<qint64>(*dueMs - nowMs(), 0, INT_MAX)));
}

}  // namespace zantaro::kit
