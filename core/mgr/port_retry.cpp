#include "mgr/port_retry.h"

#include "app_channel.h"
#include "listen_address.h"
#include "mgr/data_file.h"
#include "mgr/port_owner.h"
#include "mgr/registry.h"
#include "mgr/restore.h"
#include "runtime.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/logger.h"
#include "utils/use_tuple.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace zantaro::core {

namespace asio = boost::asio;

namespace {

// Set while the task runs: one task serves every port that waits.
std::atomic<bool> retrying{false};
// Set while a test ends the task.
std::atomic<bool> ending{false};

// The task runs on a strand of its own, where its pause can be cut short.
const asio::any_io_executor& retryStrand() {
    static const auto* strand = new asio::any_io_executor(asio::make_strand(Runtime::instance().executor()));
    return *strand;
}
// The pause the task waits in; on the strand only.
asio::steady_timer* currentPause = nullptr;

// Brings back the saved forward waiting at `port`, whose port is held now;
// whether it came back.
asio::awaitable<bool> comeBackAt(int64_t port) {
    auto& registry = Registry::instance();
    const auto waiting = registry.waitingAt(port);
    if (!waiting) co_return false;  // ended meanwhile
    auto bringing = bringBack(waiting->record);
    const auto comeback = co_await std::move(bringing);
    if (!comeback) co_return false;
    if (!comeback->savedForwardWaited) {
        // The user ended it, or signed out, while it came back.
        auto killing = registry.SlientKillInstance(port);
        co_await std::move(killing);
        co_return false;
    }
    if (auto live = registry.record(port)) channel::SendUpdate(encodeProxyConfig(*live));
    co_return true;
}

// The ports a tick moved to the address the format names, in one line, as
// the change that left them was one line; a forward that waited there and
// serves now is part of that move, not a restore.
void tellMoved(const std::vector<int64_t>& moved) {
    if (moved.empty()) return;
    const std::string format = Settings::instance().portRange().addressFormat;
    if (moved.size() == 1) {
        log::line("Port " + std::to_string(moved.front()) + " is at " +
                  listenAddressText(formatListenAddress(format, moved.front())) + " now, as the address format names");
        return;
    }
    // The host alone, as the header shows it: "127.0.0.1", "[::1]".
    std::string host = listenAddressText(formatListenAddress(format, 0));
    if (host.ends_with(":0")) host.resize(host.size() - 2);
    log::line(std::to_string(moved.size()) + " ports are at " + host +
              " now, as the address format names: " + portRuns(moved));
}

// The waiting forwards a tick brought back, in one line.
void tellCameBack(const std::vector<int64_t>& back) {
    if (back.size() == 1) {
        log::line("Restore: port " + std::to_string(back.front()) + " is free again; its forward is back");
    } else if (!back.empty()) {
        log::line("Restore: " + std::to_string(back.size()) + " ports are free again: " + portRuns(back) +
                  "; their forwards are back");
    }
}

asio::awaitable<void> retryWhileAnyWaits() {
    auto& registry = Registry::instance();
    RetrySchedule schedule;
    RetrySchedule moves;
    for (;;) {
        asio::steady_timer pause(co_await asio::this_coro::executor, Timeouts::current().heldPortRetry);
        currentPause = &pause;
        co_await pause.async_wait(useTuple);
        currentPause = nullptr;

        // Under the manager lock: no range change or forward runs between a
        // port's try and its hold.
        auto guard = co_await registry.managerLock().lock();
        if (ending) {
            retrying = false;
            co_return;
        }
        if (!registry.hasPortsToRetry()) {
            retrying = false;
            // A port announced between the look and the flag's drop started
            // no task of its own: this one goes on for it, unless another
            // task began meanwhile.
            if (!registry.hasPortsToRetry() || retrying.exchange(true)) co_return;
            continue;
        }
        auto moving = registry.moveLeftBehind(moves);
        const std::vector<int64_t> moved = co_await std::move(moving);
        tellMoved(moved);
        std::vector<int64_t> cameBack;
        for (int64_t port : registry.holdFreedPorts(schedule)) {
            auto coming = comeBackAt(port);
            if (co_await std::move(coming)) cameBack.push_back(port);
        }
        std::vector<int64_t> restored;
        std::set_difference(cameBack.begin(), cameBack.end(), moved.begin(), moved.end(), std::back_inserter(restored));
        tellCameBack(restored);
        if (!cameBack.empty()) DataFile::instance().WriteDataFile();
    }
}

void retryPortsThatWait() {
    if (!retrying.exchange(true)) spawnTask(retryStrand(), "RetryPortsThatWait", retryWhileAnyWaits());
}

}  // namespace

void retryPortsTheRegistryNames() {
    static std::once_flag once;
    std::call_once(once, [] { Registry::instance().setOnPortsToRetry(retryPortsThatWait); });
}

void endPortRetryForTesting() {
    refuseBlockingOnLoopThread("endPortRetryForTesting");
    ending = true;
    while (retrying) {
        asio::post(retryStrand(), [] {
            if (currentPause) currentPause->cancel();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ending = false;
}

}  // namespace zantaro::core
