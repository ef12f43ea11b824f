#include "utils/idle_trim.h"

#include "utils/blocking_work.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"

#include <boost/asio/steady_timer.hpp>

#include <malloc.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zantaro::core {
namespace {

struct TrimState {
    // Checked without the lock: the last relay buffer coming back asks on
    // every short read of a lone connection, and a trim already waits then.
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::unique_ptr<boost::asio::steady_timer> timer;
};

TrimState& state() {
    static auto* trim = new TrimState;
    return *trim;
}

}  // namespace

void returnUnusedHeap() {
    ::malloc_trim(0);
    if (log::debugLinesWanted()) log::line("The heap's unused pages went back to the system");
}

void trimWhenQuiet(void (*trim)()) {
    auto& waiting = state();
    if (waiting.armed.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(waiting.mutex);
    if (!waiting.timer) waiting.timer = std::make_unique<boost::asio::steady_timer>(blockingPool().get_executor());
    waiting.timer->expires_after(kQuietBeforeTrim);
    waiting.timer->async_wait([trim](boost::system::error_code error) {
        state().armed.store(false, std::memory_order_release);
        if (!error) trim();
    });
}

}  // namespace zantaro::core
