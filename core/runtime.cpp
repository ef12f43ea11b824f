#include "runtime.h"

#include "utils/logger.h"

#include <boost/asio/detached.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <string>

namespace zantaro::core {

Runtime& Runtime::instance() {
    // Never destroyed: the loop's threads run until the process ends, and no
    // static they use may be torn down under them.
    static auto* runtime = new Runtime;
    return *runtime;
}

Runtime::Runtime() : work_(asio::make_work_guard(context_)) {
    // A peer that goes away must end its connection, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The HTTP client's libraries set themselves up once, here, before any
    // thread of ours can race with their set-up (or with the process's exit).
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < threads; ++i) {
        std::thread([this] { context_.run(); }).detach();
    }
}

bool Runtime::onLoopThread() {
    return context_.get_executor().running_in_this_thread();
}

void spawnTask(const char* taskName, asio::awaitable<void> task) {
    spawnTask(Runtime::instance().executor(), taskName, std::move(task));
}

void spawnTask(const asio::any_io_executor& executor, const char* taskName, asio::awaitable<void> task) {
    asio::co_spawn(executor, std::move(task), [name = std::string(taskName)](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            log::line(name + " crashed , err : " + e.what() + " , \ntrace:");
        } catch (...) {
            log::line(name + " crashed , err : unknown , \ntrace:");
        }
    });
}

}  // namespace zantaro::core
