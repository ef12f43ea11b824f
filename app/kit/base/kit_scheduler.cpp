#include "kit/base/kit_scheduler.h"

#include <QHash>
#include <QPointer>

#include "kit/base/delay_timer.h"

namespace zantaro::kit {

namespace {

// Each step is one armed DelayTimer owned by the step's context, so a step
// dies with the object that scheduled it.
class MainLoopScheduler final : public KitScheduler {
public:
    Ticket schedule(QObject* context, double seconds, std::function<void()> step) override {
        const Ticket ticket = ++lastTicket_;
        auto* timer = new DelayTimer(double(toMilliseconds(seconds)) / 1000.0, context);
        pending_.insert(ticket, timer);
        QObject::connect(timer, &QObject::destroyed, [this, ticket] { pending_.remove(ticket); });
        QObject::connect(timer, &DelayTimer::tick, timer, [this, ticket, timer, step = std::move(step)] {
            timer->cancel();
            pending_.remove(ticket);
            timer->deleteLater();
            step();
        });
        timer->start();
        return ticket;
    }

    void cancel(Ticket ticket) override {
        QPointer<DelayTimer> timer = pending_.take(ticket);
        if (timer) delete timer.data();
    }

private:
    Ticket lastTicket_ = 0;
    QHash<Ticket, QPointer<DelayTimer>> pending_;
};

}  // namespace

KitScheduler& KitScheduler::mainLoop() {
    static auto* scheduler = new MainLoopScheduler;  // leaked on purpose: lives until exit
    return *scheduler;
}

qint64 KitScheduler::toMilliseconds(double seconds) {
    return seconds <= 0.0 ? 0 : qRound64(seconds * 1000.0);
}

}  // namespace zantaro::kit
