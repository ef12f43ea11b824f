#include "mgr/port_retry.h"

#include "app_channel.h"
#include "mgr/data_file.h"
#include "mgr/registry.h"
#include "mgr/restore.h"
#include "runtime.h"
#include "timeouts.h"
#include "utils/logger.h"
#include "utils/use_tuple.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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
    log::line("Restore: port " + std::to_string(port) + " is free again; its forward is back");
    if (auto live = registry.record(port)) channel::SendUpdate(encodeProxyConfig(*live));
    co_return true;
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
        co_await std::move(moving);
        bool cameBack = false;
        for (int64_t port : registry.holdFreedPorts(schedule)) {
            auto coming = comeBackAt(port);
            cameBack = co_await std::move(coming) || cameBack;
        }
        if (cameBack) DataFile::instance().WriteDataFile();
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
