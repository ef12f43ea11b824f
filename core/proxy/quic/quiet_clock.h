// One timer per event loop for the QUIC connections on it that are quiet:
// nothing is due on them but a keep-alive or the idle limit. Each asks to be
// woken at a tick of a shared grid; the clock wakes every connection due at
// a tick in one wake-up of the loop, instead of one timer wake-up per
// connection, and the acknowledgements of their keep-alives come back
// together as well.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zantaro::core::proxy {

// What the clock wakes. It checks itself whether the tick is still the one
// it asked for: it may have asked for another since, or for none.
class QuietSleeper {
public:
    virtual ~QuietSleeper() = default;
    // On the clock's loop; hop to your own strand from here.
    virtual void quietTick(uint64_t tick) = 0;
};

class QuietClock : public boost::asio::execution_context::service {
public:
    using key_type = QuietClock;
    static boost::asio::execution_context::id id;

    explicit QuietClock(boost::asio::execution_context& context);

    // The clock of the loop that `executor` (not a strand) runs on.
    static QuietClock& of(const boost::asio::any_io_executor& executor);

    // Wakes `sleeper` at `tick` (steady-clock nanoseconds) unless it is gone
    // by then. Any thread.
    void wakeAt(uint64_t tick, std::weak_ptr<QuietSleeper> sleeper);

    // Wake-ups asked for and not made yet; for tests.
    std::size_t pendingForTesting();

private:
    void shutdown() override;
    // With the mutex held: the timer set for the earliest tick.
    void armLocked();
    void fire(uint64_t tick);

    std::mutex mutex_;
    boost::asio::any_io_executor executor_;
    std::map<uint64_t, std::vector<std::weak_ptr<QuietSleeper>>> due_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    uint64_t armedFor_ = UINT64_MAX;
    bool shutDown_ = false;
};

}  // namespace zantaro::core::proxy
