#include "account/port_report.h"

#include "kit/base/kit_scheduler.h"

namespace zantaro::account {

PortReport::PortReport(QObject* context, std::function<void()> changed)
    : context_(context), changed_(std::move(changed)), scheduler_(&kit::KitScheduler::mainLoop()) {}

uint64_t PortReport::begin() {
    dropPending();
    if (!lines_.isEmpty()) {
        lines_.clear();
        changed_();
    }
    return ++check_;
}

void PortReport::report(uint64_t check, const std::map<int64_t, models::PortState>& states) {
    if (check != check_) return;
    dropPending();
    double delay = 0;
    for (const auto& [port, state] : states) {
        pending_.push_back(scheduler_->schedule(context_, delay, [this, text = line(port, state)] {
            lines_.append(text);
            changed_();
        }));
        delay += LineInterval;
    }
}

QString PortReport::line(int64_t port, models::PortState state) {
    const char* verdict = state == models::PortState::unavailable ? "can not be used"
                          : state == models::PortState::waiting   ? "is kept for a saved forward that waits for it"
                                                                  : "can be used";
    return QStringLiteral("Port %1 %2").arg(port).arg(QLatin1String(verdict));
}

void PortReport::dropPending() {
    for (auto ticket : pending_) scheduler_->cancel(ticket);
    pending_.clear();
}

}  // namespace zantaro::account
