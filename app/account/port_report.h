// The port check's report: one line per port of the range, in port order,
// appended 0.15 seconds apart. A new check drops the lines still pending
// from the one before, so two reports never interleave.
#pragma once

#include "service/models/port_state.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zantaro::kit {
class KitScheduler;
}

namespace zantaro::account {

class PortReport {
public:
    static constexpr double LineInterval = 0.15;

    // `context` owns the scheduled steps; `changed` runs after each change of
    // the lines.
    PortReport(QObject* context, std::function<void()> changed);

    void setScheduler(kit::KitScheduler& scheduler) { scheduler_ = &scheduler; }

    // Empties the report and drops every pending line; returns the check's
    // number, which `report` takes to know the table is still wanted.
    uint64_t begin();
    // Schedules the lines of `states` (map order: port order), the first at
    // once, a port that can not be used with its cause where `causes` has
    // it. Ignored when another check began after `check`.
    void report(uint64_t check, const std::map<int64_t, models::PortState>& states,
                const std::map<int64_t, std::string>& causes = {});

    const QStringList& lines() const { return lines_; }

    // "Port 60000 can be used" / "Port 60001 can not be used: held by nginx
    // (pid 812)".
    static QString line(int64_t port, models::PortState state, const std::string& cause = {});

private:
    void dropPending();

    QObject* context_;
    std::function<void()> changed_;
    kit::KitScheduler* scheduler_;
    QStringList lines_;
    std::vector<uint64_t> pending_;
    uint64_t check_ = 0;
};

}  // namespace zantaro::account
