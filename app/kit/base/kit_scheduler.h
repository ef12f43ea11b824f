// Where the kit's state machines (dropdown overlay, context menu) schedule
// their delayed steps. The application uses the main event loop through
// DelayTimer; tests put a manual clock behind the same interface so timing
// rules run in microseconds and without races.
#pragma once

#include <QObject>

#include <functional>

namespace zantaro::kit {

class KitScheduler {
public:
    using Ticket = quint64;

    virtual ~KitScheduler() = default;

    // Runs `step` once on the main thread `seconds` from now, unless the
    // ticket is cancelled first or `context` is destroyed. Steps due at the
    // same time run in the order they were scheduled. Tickets are never 0.
    virtual Ticket schedule(QObject* context, double seconds, std::function<void()> step) = 0;
    // Drops a pending step; an unknown or spent ticket is ignored.
    virtual void cancel(Ticket ticket) = 0;

    // The real-time scheduler on the main event loop.
    static KitScheduler& mainLoop();

    // Delays are kept in whole milliseconds so that 0.1 + 0.05 compares the
    // same way everywhere.
    static qint64 toMilliseconds(double seconds);
};

}  // namespace zantaro::kit
