#include "runtime.h"

#include "descriptor_limit.h"
#include "utils/logger.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace zantaro::core {

namespace {

// A loop's reactor (an epoll and an eventfd) is made at start-up: made on the
// first socket bound to the loop, at a moment the process is out of
// descriptors, it could not be made at all.
void makeReactorNow(asio::io_context& context) {
    asio::steady_timer wake(context);
}

}  // namespace

struct Runtime::ConnectionThread {
    ConnectionThread() { makeReactorNow(context); }
    // Hint 1: one thread runs it, so its scheduler may skip the locking that
    // several threads would need.
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
};

Runtime& Runtime::instance() {
    // Never destroyed: the loop's threads run until the process ends, and no
    // static they use may be torn down under them.
    static auto* runtime = new Runtime;
    return *runtime;
}

Runtime::Runtime()
    : work_(asio::make_work_guard(context_)),
      sharedThreads_(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)) {
    // A peer that goes away must end its connection, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A desktop session's soft limit (often 1024) would not hold a large
    // range of ports with their QUIC sockets.
    raiseDescriptorLimit();
    // The HTTP client's libraries set themselves up once, here, before any
    // thread of ours can race with their set-up (or with the process's exit).
    curl_global_init(CURL_GLOBAL_DEFAULT);
    makeReactorNow(context_);
    for (unsigned i = 0; i < sharedThreads_; ++i) {
        std::thread([this] { context_.run(); }).detach();
    }
    for (unsigned i = 0; i < sharedThreads_; ++i) {
        connectionThreads_.push_back(std::make_unique<ConnectionThread>());
        std::thread([context = &connectionThreads_.back()->context] { context->run(); }).detach();
    }
}

asio::any_io_executor Runtime::connectionExecutor() {
    const unsigned turn = nextConnectionThread_.fetch_add(1, std::memory_order_relaxed);
    return connectionThreads_[turn % connectionThreads_.size()]->context.get_executor();
}

bool Runtime::onLoopThread() {
    if (context_.get_executor().running_in_this_thread()) return true;
    for (const auto& thread : connectionThreads_) {
        if (thread->context.get_executor().running_in_this_thread()) return true;
    }
    return false;
}

void refuseBlockingOnLoopThread(const char* what) {
    if (!Runtime::instance().onLoopThread()) return;
    throw std::logic_error(std::string(what) + " on a thread of the core's event loop, which it would block");
}

void spawnTask(const char* taskName, asio::awaitable<void> task) {
    spawnTask(Runtime::instance().executor(), taskName, std::move(task));
}

void spawnTask(const asio::any_io_executor& executor, const char* taskName, asio::awaitable<void> task,
               ConnectionId connection) {
    asio::co_spawn(executor, std::move(task), [name = std::string(taskName), connection](std::exception_ptr error) {
        if (error) logCrashedTask(name, connection, error);
    });
}

void logCrashedTask(std::string_view taskName, ConnectionId connection, std::exception_ptr error) {
    const std::string name(taskName);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::brokenLine(connection, name + " crashed , err : " + e.what() + " , ", "trace:");
    } catch (...) {
        log::brokenLine(connection, name + " crashed , err : unknown , ", "trace:");
    }
}

}  // namespace zantaro::core
