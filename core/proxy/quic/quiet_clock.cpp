/*
 * Keeps one shared steady timer per execution context, set for the earliest tick any sleeper asked
 * for. wakeAt files a weak sleeper under its tick and re-arms only when that tick is earlier than
 * the one armed; fire takes every entry whose tick has passed, arms for the next one, and calls
 * quietTick after releasing the lock. The tick map, the armed tick and the timer are all guarded
 * by one mutex, since wakeAt may come from any thread.
 */
#include "proxy/quic/quiet_clock.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include <chrono>

namespace zantaro::core::proxy {

namespace asio = boost::asio;

asio::execution_context::id QuietClock::id;

QuietClock::QuietClock(asio::execution_context& context) : asio::execution_context::service(context) {}

// use_service makes the clock on first use for the context; the first executor seen becomes the
// one its timer runs on, and later ones are not stored.
QuietClock& QuietClock::of(const asio::any_io_executor& executor) {
    auto& context = asio::query(executor, asio::execution::context);
    auto& clock = asio::use_service<QuietClock>(context);
    std::lock_guard lock(clock.mutex_);
    if (!clock.executor_) clock.executor_ = executor;
    return clock;
}

void QuietClock::wakeAt(uint64_t tick, std::weak_ptr<QuietSleeper> sleeper) {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    due_[tick].push_back(std::move(sleeper));
    // armedFor_ is UINT64_MAX while no timer is set, so the first request always arms; an equal or
    // later tick just waits behind the timer already set.
    if (tick < armedFor_) armLocked();
}

void QuietClock::armLocked() {
    if (due_.empty()) return;
    const uint64_t tick = due_.begin()->first;
    if (!timer_) timer_ = std::make_unique<asio::steady_timer>(executor_);
    armedFor_ = tick;
    using namespace std::chrono;
    // The tick is taken as nanoseconds since the steady clock's epoch, the same scale fire uses
    // for now.
    timer_->expires_at(steady_clock::time_point(duration_cast<steady_clock::duration>(nanoseconds(tick))));
    timer_->async_wait([this, tick](boost::system::error_code error) {
        // Re-arming cancels the earlier wait, whose handler then sees an error and does nothing.
        if (!error) fire(tick);
    });
}

void QuietClock::fire(uint64_t tick) {
    std::vector<std::pair<uint64_t, std::weak_ptr<QuietSleeper>>> woken;
    {
        std::lock_guard lock(mutex_);
        // A handler for a tick that is no longer the armed one, or one arriving after shutdown,
        // returns here.
        if (shutDown_ || armedFor_ != tick) return;
        armedFor_ = UINT64_MAX;
        const auto now = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        // Example: entries at ticks 100, 200 and 300 with now at 250; upper_bound gives 300, so
        // 100 and 200 are woken and the timer is armed for 300.
        auto end = due_.upper_bound(now);
        for (auto it = due_.begin(); it != end; ++it) {
            for (auto& sleeper : it->second) woken.emplace_back(it->first, std::move(sleeper));
        }
        due_.erase(due_.begin(), end);
        armLocked();
    }
    // Called outside the lock, so quietTick may call wakeAt again; sleepers already destroyed are
    // skipped.
    for (const auto& [due, weak] : woken) {
        if (auto sleeper = weak.lock()) sleeper->quietTick(due);
    }
}

std::size_t QuietClock::pendingForTesting() {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [tick, sleepers] : due_) count += sleepers.size();
    return count;
}

void QuietClock::shutdown() {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    due_.clear();
    // Before the timer's own service goes: the loop is ending.
    timer_.reset();
}

}  // namespace zantaro::core::proxy
