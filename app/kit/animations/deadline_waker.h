// Drives a timer-free state machine on the main thread: it tells the time on
// a monotonic clock and calls back once when the machine's next deadline
// has come. The kit's machines take the time as a number so their tests can
// step through seconds in microseconds; this is their one real clock.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace zantaro::kit {

class DeadlineWaker : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(qint64 nowMs)>;

    explicit DeadlineWaker(Callback onDue, QObject* parent = nullptr);

    qint64 nowMs() const { return clock_.elapsed(); }
    // Replaces any earlier deadline; nullopt sleeps.
    void wakeAt(std::optional<qint64> dueMs);

private:
    Callback onDue_;
    QElapsedTimer clock_;
    QTimer timer_;
};

}  // namespace zantaro::kit
