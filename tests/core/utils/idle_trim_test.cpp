// The relays' pools keep their free buffers while traffic goes on and give
// them back once every buffer has been unused for a quiet moment.
#include "utils/buffer_pool.h"
#include "utils/idle_trim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;

TEST(IdleTrim, FreeBuffersStayWhileOneIsInUseAndGoAQuietMomentAfterTheLastCameBack) {
    auto& pool = BufferPool::instance();
    std::optional<BufferPool::Buffer> held(pool.take());
    {
        auto first = pool.take();
        auto second = pool.take();
    }
    ASSERT_GE(pool.freeCount(), 2u);
    // A connection still carries bytes: its pool keeps what the burst left.
    BufferPool::trimIfIdle();
    EXPECT_GE(pool.freeCount(), 2u);

    // The last buffer comes back: a quiet moment later the pool holds none.
    held.reset();
    EXPECT_GE(pool.freeCount(), 3u);
    std::this_thread::sleep_for(kQuietBeforeTrim + 1s);
    EXPECT_EQ(pool.freeCount(), 0u);
    EXPECT_EQ(pool.inUse(), 0u);
}

}  // namespace
}  // namespace zantaro::core
