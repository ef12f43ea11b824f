#include "proxy/quic/pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

// A namespace of its own: the test files of a binary compile in batches.
namespace zantaro::core::proxy::pacing_test {

constexpr uint64_t kMs = 1'000'000;
constexpr ngtcp2_tstamp kNow = 5'000 * kMs;

struct Case {
    const char* name;
    uint64_t smoothed;
    uint64_t latest;
    uint64_t min;
    uint64_t cwnd;
    double pacingRate;
    std::size_t written;
    // The RTT the gap after `written` bytes should follow; 0: the clock is
    // handed over unchanged.
    uint64_t pacedBy;
};

ngtcp2_conn_stat statOf(const Case& c) {
    ngtcp2_conn_stat stat{};
    stat.smoothed_rtt = c.smoothed;
    stat.latest_rtt = c.latest;
    stat.min_rtt = c.min;
    stat.cwnd = c.cwnd;
    stat.pacing_rate = c.pacingRate;
    return stat;
}

// The gap ngtcp2 puts after `written` bytes when it paces by RTT.
double ngtcp2Gap(const ngtcp2_conn_stat& stat, std::size_t written, uint64_t rtt) {
    return static_cast<double>(written) * static_cast<double>(rtt) / (1.25 * static_cast<double>(stat.cwnd));
}

// Where the next packets may leave, once ngtcp2 added its gap (by the
// smoothed RTT) to the time it was handed.
TEST(PacingClockTest, TheGapFollowsTheLatestRttWhenTheSmoothedOneLagsBehind) {
    const Case cases[] = {
        {"the peer caught up after a stall", 300 * kMs, 3 * kMs, kMs / 4, 42'000, 0, 12'000, 3 * kMs},
        {"a sample below the minimum counts as the minimum", 40 * kMs, kMs / 10, kMs / 2, 60'000, 0, 6'000,
         kMs / 2},
        {"the latest sample above the smoothed RTT", 2 * kMs, 9 * kMs, kMs, 60'000, 0, 6'000, 0},
        {"the latest sample equal to the smoothed RTT", 2 * kMs, 2 * kMs, kMs, 60'000, 0, 6'000, 0},
        {"a controller with a pacing rate of its own", 300 * kMs, 3 * kMs, kMs, 42'000, 0.5, 12'000, 0},
        {"no RTT sample yet", 333 * kMs, 0, UINT64_MAX, 14'520, 0, 1'200, 0},
        {"nothing written", 300 * kMs, 3 * kMs, kMs, 42'000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ngtcp2_conn_stat stat = statOf(c);
        const ngtcp2_tstamp clock = pacingClock(stat, kNow, c.written);
        if (c.pacedBy == 0) {
            EXPECT_EQ(clock, kNow);
            continue;
        }
        const double leaves = static_cast<double>(clock) + ngtcp2Gap(stat, c.written, c.smoothed);
        const double wanted = static_cast<double>(kNow) + ngtcp2Gap(stat, c.written, c.pacedBy);
        EXPECT_LT(clock, kNow);
        EXPECT_NEAR(leaves, wanted, 1.0);
    }
}

// Early in a timeline (a clock that starts near zero) the time handed over
// never wraps below zero.
TEST(PacingClockTest, TheClockNeverGoesBelowZero) {
    ngtcp2_conn_stat stat{};
    stat.smoothed_rtt = 900 * kMs;
    stat.latest_rtt = kMs;
    stat.min_rtt = kMs;
    stat.cwnd = 1'200;
    EXPECT_EQ(pacingClock(stat, 10 * kMs, 64'000), ngtcp2_tstamp{0});
}

}  // namespace zantaro::core::proxy::pacing_test
