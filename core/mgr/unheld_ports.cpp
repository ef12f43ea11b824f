/*
 * Posts the look-up of who holds the unheld ports onto the blocking pool. The ports become one set
 * for a single busyPortCausesOf call, one log line, and then one callback per cause. A counter of
 * posted jobs lets tests wait for them all.
 */
#include "mgr/unheld_ports.h"

#include "utils/blocking_work.h"
#include "utils/logger.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <set>
#include <thread>

namespace zantaro::core {
namespace {

std::atomic<int> unheldBeingTold{0};

void sayUnheld(const std::vector<UnheldPort>& ports, const std::function<void(int64_t, std::string)>& named) {
    std::set<int64_t> asked;
    for (const UnheldPort& unheld : ports) asked.insert(unheld.port);
    const auto causes = busyPortCausesOf(asked);
    log::line(unheldPortsLine(ports, causes));
    for (const auto& [port, cause] : causes) named(port, cause);
}

}  // namespace

void tellUnheldPorts(std::vector<UnheldPort> ports, std::function<void(int64_t port, std::string cause)> named) {
    // An empty list posts nothing and leaves the counter alone.
    if (ports.empty()) return;
    unheldBeingTold.fetch_add(1);
    boost::asio::post(blockingPool(), [ports = std::move(ports), named = std::move(named)] {
        try {
            sayUnheld(ports, named);
        } catch (const std::exception& error) {
            log::line(std::string("Get port error: the ports' holders could not be learnt: ") + error.what());
        }
        // The counter also falls after a caught error, so a failed look-up cannot leave a test
        // waiting.
        unheldBeingTold.fetch_sub(1);
    });
}

void waitForUnheldPortsToldForTesting() {
    while (unheldBeingTold.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace zantaro::core
