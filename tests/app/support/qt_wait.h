// Runs the Qt event loop until a condition holds or time runs out. The time
// is generous: a loaded machine may take seconds where a quiet one takes
// milliseconds, and a condition that holds ends the wait at once.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

namespace zantaro::test {

template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, doing `each` between its rounds.
template <typename Each>
void spinWhile(Each&& each, std::chrono::milliseconds duration) {
    waitUntil(
        [&] {
            each();
            return false;
        },
        duration);
}

// Runs the event loop for a while (for "nothing happens" checks).
inline void spin(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

}  // namespace zantaro::test
