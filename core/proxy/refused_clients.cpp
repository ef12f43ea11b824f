#include "proxy/refused_clients.h"

#include "runtime.h"
#include "timeouts.h"
#include "utils/logger.h"
#include "zantaro/refusal_log.h"

#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace zantaro::core::proxy {
namespace {

constexpr const char* kWhat = "refused client connections";

struct RefusedClients {
    // Held in place: the log owns a lock of its own, so it is made anew, not assigned.
    std::optional<RefusalLog> log{std::in_place, kWhat};
    std::mutex mutex;
    bool summaryWaits = false;  // a timer will write the summary of the interval under way
};

// Kept for the whole process: the loop's threads may log while it exits.
RefusedClients& refusedClients() {
    static auto* clients = new RefusedClients;
    return *clients;
}

RefusalLog::Limits currentLimits() {
    RefusalLog::Limits limits;
    limits.interval = Timeouts::current().refusalLogInterval;
    return limits;
}

void writeSummaryWhenDue();

// Once an interval has left a refusal out, its count is written when it
// ends, whether or not another refusal comes to carry it.
void armSummary(RefusedClients& clients) {
    const auto due = clients.log->summaryDue();
    if (!due || clients.summaryWaits) return;
    clients.summaryWaits = true;
    auto timer = std::make_shared<asio::steady_timer>(Runtime::instance().executor(), *due);
    timer->async_wait([timer](boost::system::error_code) { writeSummaryWhenDue(); });
}

void writeSummaryWhenDue() {
    auto& clients = refusedClients();
    std::lock_guard lock(clients.mutex);
    clients.summaryWaits = false;
    if (const auto summary = clients.log->summaryIfDue(RefusalLog::Clock::now())) log::line(*summary);
    armSummary(clients);
}

}  // namespace

void logRefusedClient(ConnectionId connection, std::string_view line) {
    auto& clients = refusedClients();
    std::lock_guard lock(clients.mutex);
    clients.log->setLimits(currentLimits());
    const auto lines = clients.log->refused(RefusalLog::Clock::now());
    if (lines.summary) log::line(*lines.summary);
    if (lines.inFull) log::line(connection, line);
    armSummary(clients);
}

void forgetRefusedClientsForTesting() {
    auto& clients = refusedClients();
    std::lock_guard lock(clients.mutex);
    clients.log.emplace(kWhat);
}

}  // namespace zantaro::core::proxy
