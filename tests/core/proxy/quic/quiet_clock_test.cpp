// What an idle QUIC connection holds between its keep-alives: no buffer of its
// own for sending or receiving (a thread's is lent for the moment), and no
// timer of its own (the loop's quiet clock wakes every connection due at one
// tick together).
#include "proxy/quic/quiet_clock.h"
#include "proxy/scratch_buffer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace zantaro::core::proxy {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(ScratchBuffer, AThreadLendsOneBufferInTurnAndMakesAnotherOnlyWhileItIsLent) {
    unsigned char* lentFirst = nullptr;
    {
        const auto first = ScratchBuffer::lend(ScratchBuffer::Kind::Send, 4096);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first.sharedWithThread());
        lentFirst = first.data();
        // A pass that begins inside another gets a buffer of its own.
        const auto nested = ScratchBuffer::lend(ScratchBuffer::Kind::Send, 4096);
        EXPECT_FALSE(nested.sharedWithThread());
        EXPECT_NE(nested.data(), first.data());
        // The other kind is a buffer apart.
        const auto receive = ScratchBuffer::lend(ScratchBuffer::Kind::Receive, 4096);
        EXPECT_TRUE(receive.sharedWithThread());
        EXPECT_NE(receive.data(), first.data());
    }
    // Given back: the next pass on this thread takes the same one.
    const auto again = ScratchBuffer::lend(ScratchBuffer::Kind::Send, 4096);
    EXPECT_TRUE(again.sharedWithThread());
    EXPECT_EQ(again.data(), lentFirst);
    // Another thread has its own.
    unsigned char* elsewhere = nullptr;
    std::thread([&] { elsewhere = ScratchBuffer::lend(ScratchBuffer::Kind::Send, 4096).data(); }).join();
    EXPECT_NE(elsewhere, lentFirst);
}

class Sleeper : public QuietSleeper {
public:
    void quietTick(uint64_t tick) override {
        ticks.push_back(tick);
        woken.push_back(std::chrono::steady_clock::now());
    }
    std::vector<uint64_t> ticks;
    std::vector<std::chrono::steady_clock::time_point> woken;
};

uint64_t nowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

TEST(QuietClock, WakesEverySleeperDueAtATickInOneTurnAndSkipsThoseGone) {
    asio::io_context io;
    auto& clock = QuietClock::of(io.get_executor());
    EXPECT_EQ(&QuietClock::of(io.get_executor()), &clock) << "one clock per loop";

    const uint64_t tick = nowNs() + 50'000'000;  // 50 ms ahead
    std::vector<std::shared_ptr<Sleeper>> sleepers;
    for (int i = 0; i < 100; ++i) {
        sleepers.push_back(std::make_shared<Sleeper>());
        clock.wakeAt(tick, sleepers.back());
    }
    auto gone = std::make_shared<Sleeper>();
    clock.wakeAt(tick, gone);
    gone.reset();
    auto later = std::make_shared<Sleeper>();
    clock.wakeAt(tick + 50'000'000, later);
    EXPECT_EQ(clock.pendingForTesting(), 102u);

    // Everything due at the first tick is woken by the loop's one timer in
    // one turn of the loop; the later one waits for its own tick.
    const std::size_t handlersToFirstTick = io.run_one();
    EXPECT_EQ(handlersToFirstTick, 1u);
    for (const auto& sleeper : sleepers) {
        ASSERT_EQ(sleeper->ticks.size(), 1u);
        EXPECT_EQ(sleeper->ticks[0], tick);
        EXPECT_GE(sleeper->woken[0].time_since_epoch(), std::chrono::nanoseconds(tick));
    }
    EXPECT_TRUE(later->ticks.empty());
    EXPECT_EQ(clock.pendingForTesting(), 1u);

    io.run_one();
    ASSERT_EQ(later->ticks.size(), 1u);
    EXPECT_EQ(later->ticks[0], tick + 50'000'000);
    EXPECT_EQ(clock.pendingForTesting(), 0u);
}

TEST(QuietClock, AnEarlierTickMovesTheTimerForward) {
    asio::io_context io;
    auto& clock = QuietClock::of(io.get_executor());
    auto late = std::make_shared<Sleeper>();
    auto early = std::make_shared<Sleeper>();
    const uint64_t start = nowNs();
    clock.wakeAt(start + 2'000'000'000, late);
    clock.wakeAt(start + 20'000'000, early);
    io.run_for(500ms);
    EXPECT_EQ(early->ticks.size(), 1u);
    EXPECT_TRUE(late->ticks.empty());
}

TEST(QuietClock, ALoopThatEndsDropsItsClockWithWakeUpsPending) {
    auto sleeper = std::make_shared<Sleeper>();
    {
        asio::io_context io;
        QuietClock::of(io.get_executor()).wakeAt(nowNs() + 10'000'000'000, sleeper);
    }
    EXPECT_TRUE(sleeper->ticks.empty());
}

}  // namespace
}  // namespace zantaro::core::proxy
