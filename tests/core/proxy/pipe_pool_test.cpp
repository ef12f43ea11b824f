// Pipes of the splice relay: one that a bulk transfer fills may grow, and it
// is back at its usual size when pooled, so pooled pipes never hold more of
// the kernel's allowance for a user's pipes than plain ones.
#include "proxy/pipe_pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zantaro::core::proxy {
namespace {

int sizeOf(const PipePool::Pipe& pipe) {
    return ::fcntl(pipe.writeEnd(), F_GETPIPE_SZ);
}

// Writes until the pipe refuses more (its ends do not block) and drains it
// again: what a full pipe really holds.
std::size_t fillAndDrain(const PipePool::Pipe& pipe) {
    const std::string chunk(64 * 1024, 'x');
    std::size_t held = 0;
    for (;;) {
        const ssize_t count = ::write(pipe.writeEnd(), chunk.data(), chunk.size());
        if (count <= 0) break;
        held += static_cast<std::size_t>(count);
    }
    std::string sink(chunk.size(), '\0');
    while (::read(pipe.readEnd(), sink.data(), sink.size()) > 0) {
    }
    return held;
}

TEST(PipePoolTest, AGrownPipeHoldsMoreAndIsPooledAtItsUsualSize) {
    auto& pool = PipePool::instance();
    const auto grownBefore = pool.grown();
    auto pipe = pool.take();
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe.capacity(), static_cast<std::size_t>(sizeOf(pipe)));

    pipe.grow();
    EXPECT_EQ(pool.grown(), grownBefore + 1);
    EXPECT_EQ(sizeOf(pipe), PipePool::kGrownBytes);
    EXPECT_EQ(pipe.capacity(), static_cast<std::size_t>(PipePool::kGrownBytes));
    EXPECT_EQ(fillAndDrain(pipe), static_cast<std::size_t>(PipePool::kGrownBytes));

    const int readEnd = pipe.readEnd();
    pipe.release(true);
    EXPECT_EQ(pool.grown(), grownBefore);
    // The pool hands out the pipe it got last.
    auto again = pool.take();
    ASSERT_EQ(again.readEnd(), readEnd);
    EXPECT_EQ(sizeOf(again), PipePool::kUsualBytes);
    EXPECT_EQ(again.capacity(), static_cast<std::size_t>(PipePool::kUsualBytes));
    EXPECT_EQ(fillAndDrain(again), static_cast<std::size_t>(PipePool::kUsualBytes));
    again.release(true);
}

// Past the pool's share the rest stay as they are; a pipe closed with bytes in
// it, or dropped, gives its share back as one pooled empty does.
TEST(PipePoolTest, OnlyAFewPipesGrowAtOnce) {
    auto& pool = PipePool::instance();
    const auto grownBefore = pool.grown();
    ASSERT_LT(grownBefore, PipePool::kMaxGrown);
    std::vector<PipePool::Pipe> pipes;
    for (std::size_t i = 0; i < PipePool::kMaxGrown + 2; ++i) {
        pipes.push_back(pool.take());
        ASSERT_TRUE(pipes.back());
        pipes.back().grow();
    }
    EXPECT_EQ(pool.grown(), PipePool::kMaxGrown);
    std::size_t grown = 0;
    for (const auto& pipe : pipes) {
        if (sizeOf(pipe) == PipePool::kGrownBytes) ++grown;
    }
    EXPECT_EQ(grown, PipePool::kMaxGrown - grownBefore);

    // A second try on one left as it was changes nothing.
    pipes.back().grow();
    EXPECT_EQ(sizeOf(pipes.back()), PipePool::kUsualBytes);

    ASSERT_EQ(::write(pipes.front().writeEnd(), "left", 4), 4);
    pipes.front().release(false);
    EXPECT_EQ(pool.grown(), PipePool::kMaxGrown - 1);
    pipes.erase(pipes.begin());
    pipes.clear();
    EXPECT_EQ(pool.grown(), grownBefore);
}

}  // namespace
}  // namespace zantaro::core::proxy
