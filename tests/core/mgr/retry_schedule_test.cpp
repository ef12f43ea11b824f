// Which waiting ports a round of the retry tick tries: every port at first, a
// port that stays busy on fewer rounds, and every port again once one frees.
#include "mgr/retry_schedule.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zantaro::core {
namespace {

// The rounds, of the first `rounds`, in which the port was tried; every try
// finds it busy, and in the rounds `freedIn` another port waiting beside it
// is found free.
std::vector<uint64_t> roundsTried(RetrySchedule& schedule, int64_t port, uint64_t rounds,
                                  const std::set<uint64_t>& freedIn = {}) {
    std::vector<uint64_t> tried;
    for (uint64_t round = 1; round <= rounds; ++round) {
        schedule.nextRound();
        schedule.keepOnly({port, port + 1});
        if (schedule.due(port)) {
            tried.push_back(round);
            schedule.stillBusy(port);
        }
        if (freedIn.count(round)) schedule.portFreed();
    }
    return tried;
}

TEST(RetrySchedule, APortThatStaysBusyRestsLongerUpToTheLongestPause) {
    RetrySchedule schedule;
    // Pauses of 1, 2, then 3 rounds (the longest) between tries.
    EXPECT_EQ(roundsTried(schedule, 100, 16), (std::vector<uint64_t>{1, 2, 4, 7, 10, 13, 16}));
}

TEST(RetrySchedule, APortFoundFreeHasEveryWaitingPortTriedInTheNextRound) {
    const struct {
        const char* when;
        std::set<uint64_t> freedIn;
        std::vector<uint64_t> tried;
    } cases[] = {
        {"in the middle of the longest pause", {11}, {1, 2, 4, 7, 10, 12, 13, 15, 18}},
        {"after the first try", {1}, {1, 2, 3, 5, 8}},
        {"in two rounds in a row", {8, 9}, {1, 2, 4, 7, 9, 10, 11, 13}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.when);
        RetrySchedule schedule;
        EXPECT_EQ(roundsTried(schedule, 100, row.tried.back(), row.freedIn), row.tried);
    }
}

TEST(RetrySchedule, APortNoLongerWaitingStartsAfreshWhenItWaitsAgain) {
    RetrySchedule schedule;
    ASSERT_EQ(roundsTried(schedule, 100, 7), (std::vector<uint64_t>{1, 2, 4, 7}));
    // Held for a round, then busy again: tried at once, not three rounds on.
    schedule.nextRound();
    schedule.keepOnly({101});
    schedule.nextRound();
    schedule.keepOnly({100, 101});
    EXPECT_TRUE(schedule.due(100));
}

}  // namespace
}  // namespace zantaro::core
