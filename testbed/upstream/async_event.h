// A wake-up call for coroutines that share one strand: waiters sleep until
// notifyAll() or their deadline, then look at their condition again. Check the
// condition before waiting; a notify with nobody waiting is not remembered.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace zantaro::testbed {

class AsyncEvent {
public:
    explicit AsyncEvent(const boost::asio::any_io_executor& executor)
        : timer_(executor, boost::asio::steady_timer::time_point::max()) {}

    void notifyAll() { timer_.cancel(); }

    boost::asio::awaitable<void> wait() {
        co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    // False when the deadline came first.
    boost::asio::awaitable<bool> waitUntil(std::chrono::steady_clock::time_point deadline) {
        using namespace boost::asio::experimental::awaitable_operators;
        constexpr auto Tuple = boost::asio::as_tuple(boost::asio::use_awaitable);
        boost::asio::steady_timer expiry(timer_.get_executor(), deadline);
        auto woken = co_await (timer_.async_wait(Tuple) || expiry.async_wait(Tuple));
        co_return woken.index() == 0;
    }

private:
    boost::asio::steady_timer timer_;
};

}  // namespace zantaro::testbed
