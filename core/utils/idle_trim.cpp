#include "utils/idle_trim.h"

#include "utils/blocking_work.h"
#include "utils/buffer_pool.h"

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

bool noBufferInUse() {
    return BufferPool::instance().inUse() == 0 && BufferPool::bulk().inUse() == 0 &&
           BufferPool::datagrams().inUse() == 0;
}

}  // namespace

void trimIdleMemoryNow() {
    if (!noBufferInUse()) return;
    BufferPool::instance().releaseFree();
    BufferPool::bulk().releaseFree();
    BufferPool::datagrams().releaseFree();
    // Freed blocks inside the allocator's arenas go back to the system too,
    // not only those at the top of an arena.
    ::malloc_trim(0);
}

void trimWhenQuiet() {
    auto& trim = state();
    std::lock_guard lock(trim.mutex);
    // One trim waits at a time: it looks again when it is due, and traffic
    // that ends after it arms another.
    if (trim.armed) return;
    trim.armed = true;
    if (!trim.timer) trim.timer = std::make_unique<boost::asio::steady_timer>(blockingPool().get_executor());
    trim.timer->expires_after(kQuietBeforeTrim);
    trim.timer->async_wait([](boost::system::error_code error) {
        {
            std::lock_guard lock(state().mutex);
            state().armed = false;
        }
        if (!error) trimIdleMemoryNow();
    });
}

}  // namespace zantaro::core
