#include "utils/idle_trim.h"

#include "utils/blocking_work.h"

#include <boost/asio/steady_timer.hpp>

#include <malloc.h>

#include <memory>
#include <mutex>

namespace zantaro::core {
namespace {

struct TrimState {
    std::mutex mutex;
    std::unique_ptr<boost::asio::steady_timer> timer;
    bool armed = false;
};

TrimState& state() {
    static auto* trim = new TrimState;
    return *trim;
}

}  // namespace

void returnUnusedHeap() {
    ::malloc_trim(0);
}

void trimWhenQuiet(void (*trim)()) {
    auto& waiting = state();
    std::lock_guard lock(waiting.mutex);
    if (waiting.armed) return;
    waiting.armed = true;
    if (!waiting.timer) waiting.timer = std::make_unique<boost::asio::steady_timer>(blockingPool().get_executor());
    waiting.timer->expires_after(kQuietBeforeTrim);
    waiting.timer->async_wait([trim](boost::system::error_code error) {
        {
            std::lock_guard lock(state().mutex);
            state().armed = false;
        }
        if (!error) trim();
    });
}

}  // namespace zantaro::core
