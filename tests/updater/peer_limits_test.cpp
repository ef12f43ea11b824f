// The rules of what peers may take of the updater, as tables: which new
// connection is refused given those open, and where a connection's
// requests per second run out.
#include "peer_limits.h"

#include <gtest/gtest.h>

namespace zantaro::updater {
namespace {

using namespace std::chrono_literals;

// With a share of 3 per account and 5 in all: once uid 1000 holds 3 and uid 1001 holds 1, four are
// open, so the last slot is refused to 1001 but given to 1002, which holds none; with all 5 open,
// any account is refused.
TEST(PeerLimits, AnAccountOverItsShareIsRefusedAndTheLastSlotWaitsForAnother) {
    PeerLimits limits;
    limits.connectionsPerAccount = 3;
    limits.connections = 5;
    const struct {
        const char* name;
        // One uid per open connection; repeats count toward that account's share.
        std::vector<uid_t> open;
        uid_t account;
        // nullopt when the connection is accepted, otherwise the exact refusal text.
        std::optional<std::string> refusal;
    } cases[] = {
        {"the first", {}, 1000, std::nullopt},
        {"within the account's share", {1000, 1000}, 1000, std::nullopt},
        {"past the account's share", {1000, 1000, 1000}, 1000, "uid 1000 holds 3 connections already"},
        {"another account beside a full one", {1000, 1000, 1000}, 1001, std::nullopt},
        {"the last slot, for an account that holds one", {1000, 1000, 1000, 1001}, 1001,
         "the last free connection is kept for another account"},
        {"the last slot, for an account that holds none", {1000, 1000, 1000, 1001}, 1002, std::nullopt},
        {"all taken", {1000, 1000, 1000, 1001, 1002}, 1003, "the updater holds 5 connections already"},
    };
    for (const auto& c : cases) EXPECT_EQ(connectionRefusal(c.open, c.account, limits), c.refusal) << c.name;
}

TEST(PeerLimits, AConnectionsRequestsRunOutWithinASecondAndComeBackWithTheNext) {
    RequestBudget budget;
    const auto start = RequestBudget::Clock::time_point{};
    // Requests at 0, 100 and 200 ms use up a budget of 3; one at 999 ms is refused, and at 1000 ms
    // a new second begins and one is taken again.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.take(start + i * 100ms, 3)) << i;
    EXPECT_FALSE(budget.take(start + 999ms, 3));
    EXPECT_TRUE(budget.take(start + 1000ms, 3));
}

}  // namespace
}  // namespace zantaro::updater
