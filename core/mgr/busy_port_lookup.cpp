/*
 * Moves the lookup of who holds busy ports onto the blocking pool. co_spawn runs busyPortCausesOf
 * there, and the caller's loop awaits the result. The single-port form appends that port's cause
 * to an error text.
 */
#include "mgr/busy_port_lookup.h"

#include "mgr/port_owner.h"
#include "utils/blocking_work.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

// Wraps the blocking lookup in a coroutine so co_spawn can run it on the pool.
asio::awaitable<std::map<int64_t, std::string>> causesOf(std::set<int64_t> ports) {
    co_return busyPortCausesOf(ports);
}

}  // namespace

asio::awaitable<std::map<int64_t, std::string>> lookUpBusyPorts(std::set<int64_t> ports) {
    // An empty set answers at once, with no trip to the pool.
    if (ports.empty()) co_return std::map<int64_t, std::string>{};
    co_return co_await asio::co_spawn(blockingPool(), causesOf(std::move(ports)), asio::use_awaitable);
}

asio::awaitable<std::string> withBusyPortCauseOffLoop(std::string error, int64_t port) {
    auto looking = lookUpBusyPorts({port});
    const auto causes = co_await std::move(looking);
    // The error comes back unchanged when no cause was found or the cause is empty; otherwise the
    // cause follows it after "; ".
    if (causes.empty() || causes.begin()->second.empty()) co_return error;
    co_return error + "; " + causes.begin()->second;
}

}  // namespace zantaro::core
