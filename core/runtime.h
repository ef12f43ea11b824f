// The core's event loop: one io_context run by a few threads. Every long-lived
// piece of work in the core is a coroutine spawned here.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace zantaro::core {

namespace asio = boost::asio;

class Runtime {
public:
    // Started on first use; a caller that arrives while the start runs waits.
    static Runtime& instance();

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }

    // True on one of the loop's own threads, where blocking waits are forbidden.
    bool onLoopThread();

private:
    Runtime();

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
};

// Starts a detached coroutine on the core's loop. An exception that escapes it
// is logged with `taskName` and ends only that task.
void spawnTask(const char* taskName, asio::awaitable<void> task);
void spawnTask(const asio::any_io_executor& executor, const char* taskName, asio::awaitable<void> task);

// Runs a coroutine on the loop and blocks the calling (non-loop) thread until
// it finishes, returning its result or rethrowing its exception.
template <typename T>
T runBlocking(asio::awaitable<T> task) {
    auto future = asio::co_spawn(Runtime::instance().executor(), std::move(task), asio::use_future);
    return future.get();
}

}  // namespace zantaro::core
