// Runs several coroutines side by side and waits until every one has ended.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <vector>

namespace zantaro::core {

inline boost::asio::awaitable<void> whenAll(std::vector<boost::asio::awaitable<void>> tasks) {
    namespace asio = boost::asio;
    if (tasks.empty()) co_return;
    auto executor = co_await asio::this_coro::executor;
    // A timer that never fires on its own: cancelling it wakes the waiter.
    auto done = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    auto left = std::make_shared<std::atomic<size_t>>(tasks.size());
    for (auto& task : tasks) {
        asio::co_spawn(executor, std::move(task), [done, left](std::exception_ptr) {
            if (--*left == 0) asio::post(done->get_executor(), [done] { done->cancel(); });
        });
    }
    while (left->load() != 0) {
        auto waiting = done->async_wait(asio::as_tuple(asio::use_awaitable));
        co_await std::move(waiting);
    }
}

}  // namespace zantaro::core
