/*
 * Builds the port check's lines and paces them on a scheduler. `begin` numbers a check and clears
 * the report, and `report` schedules one line per port at growing delays. Each scheduled step
 * appends its line and calls the change callback. Tickets of pending steps are kept, so a later
 * `begin` or `report` cancels them.
 */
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

void PortReport::report(uint64_t check, const std::map<int64_t, models::PortState>& states,
                        const std::map<int64_t, std::string>& causes) {
    // A stale check returns before dropPending, so it cannot cancel a newer check's lines.
    if (check != check_) return;
    dropPending();
    double delay = 0;
    for (const auto& [port, state] : states) {
        const auto cause = causes.find(port);
        const std::string why = cause == causes.end() ? std::string() : cause->second;
        // The text is built here, so each step only appends it.
        pending_.push_back(scheduler_->schedule(context_, delay, [this, text = line(port, state, why)] {
            lines_.append(text);
            changed_();
        }));
        // Delays run 0, 0.15, 0.30 seconds for the first three ports.
        delay += LineInterval;
    }
}

QString PortReport::line(int64_t port, models::PortState state, const std::string& cause) {
    const char* verdict = state == models::PortState::unavailable ? "can not be used"
                          : state == models::PortState::waiting   ? "is kept for a saved forward that waits for it"
                                                                  : "can be used";
    QString text = QStringLiteral("Port %1 %2").arg(port).arg(QLatin1String(verdict));
    if (state == models::PortState::unavailable && !cause.empty()) {
        text += QStringLiteral(": ") + QString::fromStdString(cause);
    }
    return text;
}

void PortReport::dropPending() {
    for (auto ticket : pending_) scheduler_->cancel(ticket);
    pending_.clear();
}

}  // namespace zantaro::account
