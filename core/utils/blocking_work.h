// Work that may block (a hook that asks the service for a new upstream) runs
// on a small pool of its own, never on the event loop's threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace zantaro::core {

boost::asio::thread_pool& blockingPool();

// Runs `work` on the blocking pool; the caller resumes on its own executor.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work>> offloadBlocking(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto task = [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> { co_return work(); };
    auto running = boost::asio::co_spawn(blockingPool(), std::move(task), boost::asio::use_awaitable);
    co_return co_await std::move(running);
}

}  // namespace zantaro::core
