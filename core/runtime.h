// The core's event loop: one io_context run by a few threads. Every long-lived
// piece of work in the core is a coroutine spawned here. Beside it, a few
// io_contexts of one thread each carry the busiest connections (see
// connectionExecutor).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "utils/connection_id.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace zantaro::core {

namespace asio = boost::asio;

class Runtime {
public:
    // Started on first use; a caller that arrives while the start runs waits.
    static Runtime& instance();

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }
    // How many threads run the shared loop.
    unsigned sharedLoopThreads() const { return sharedThreads_; }

    // One of the single-threaded loops, in turn, for a connection that carries
    // bulk bytes: a QUIC connection with the relays over its streams. Its
    // sockets' readiness and its handlers meet on one thread, so a chunk
    // never waits for one loop thread to wake another, as it would on the
    // shared loop where any thread may take the next handler.
    asio::any_io_executor connectionExecutor();

    // True on one of the loop's own threads, where blocking waits are forbidden.
    bool onLoopThread();

private:
    Runtime();

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    const unsigned sharedThreads_;
    struct ConnectionThread;
    std::vector<std::unique_ptr<ConnectionThread>> connectionThreads_;
    std::atomic<unsigned> nextConnectionThread_{0};
};

// Starts a detached coroutine on the core's loop. An exception that escapes it
// is logged with `taskName` and ends only that task. A task that serves one
// client connection names it, and its crash line carries that id like every
// other line about the connection.
void spawnTask(const char* taskName, asio::awaitable<void> task);
void spawnTask(const asio::any_io_executor& executor, const char* taskName, asio::awaitable<void> task,
               ConnectionId connection = {});
// The crash line of a task that `error` ended, as spawnTask writes it: for
// tasks spawned with a completion of their own.
void logCrashedTask(std::string_view taskName, ConnectionId connection, std::exception_ptr error);

// Throws std::logic_error, in every build, on a thread of the loop: a wait
// there holds a thread that the awaited work may need, and on a connection
// loop it holds the loop's only thread, so work bound to that loop (a QUIC
// connection's) would never run.
void refuseBlockingOnLoopThread(const char* what);

// Runs a coroutine on the loop and blocks the calling (non-loop) thread until
// it finishes, returning its result or rethrowing its exception. On a loop
// thread it throws instead (refuseBlockingOnLoopThread): a task's top catches
// that and ends only the task.
template <typename T>
T runBlocking(asio::awaitable<T> task) {
    refuseBlockingOnLoopThread("runBlocking");
    auto future = asio::co_spawn(Runtime::instance().executor(), std::move(task), asio::use_future);
    return future.get();
}

}  // namespace zantaro::core
