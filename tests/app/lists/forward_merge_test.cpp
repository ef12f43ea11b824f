// The Today list's rows joined with the core's forward list.
#include "lists/forward_merge.h"
#include "app/lists/proxy_rows.h"

#include <gtest/gtest.h>

namespace zantaro::lists {
namespace {

using models::ProxyForwardModel;
using testing::proxyRow;

// Builds a core forward record from its origin id, proxy id, address and optional online flag; its
// own id is left unset.
ProxyForwardModel forward(std::optional<std::string> originId, std::optional<std::string> proxyId,
                          std::optional<std::string> address, std::optional<bool> online = std::nullopt) {
    ProxyForwardModel record;
    record.originId = std::move(originId);
    record.proxyId = std::move(proxyId);
    record.address = std::move(address);
    record.isOnline = online;
    return record;
}

// The port is the text after the last colon: "[::1]:60003" gives "60003". No colon, nothing after
// the colon, or an absent address each give no port.
TEST(PortOfAddress, TakesThePartAfterTheLastColon) {
    EXPECT_EQ(portOfAddress("127.0.0.1:60001"), "60001");
    EXPECT_EQ(portOfAddress(":60002"), "60002");
    EXPECT_EQ(portOfAddress("[::1]:60003"), "60003");
    EXPECT_EQ(portOfAddress("60004"), std::nullopt);
    EXPECT_EQ(portOfAddress("127.0.0.1:"), std::nullopt);
    EXPECT_EQ(portOfAddress(std::nullopt), std::nullopt);
}

// Each case merges one row against the listed records and checks the port the row ends with.
TEST(ForwardMerge, MatchesPresentIdsInTheCoresOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> rowId;
        std::vector<ProxyForwardModel> forwards;
        std::optional<std::string> port;
    };
    const std::vector<Case> cases{
        {"origin id", "p1", {forward("p1", "x", "127.0.0.1:60001")}, "60001"},
        {"proxy id", "p1", {forward("o9", "p1", "127.0.0.1:60002")}, "60002"},
        // Each record is tried on all its ids before the next: the first
        // record wins through its proxy id over a later one's origin id.
        {"first record wins",
         "p1",
         {forward("o9", "p1", "127.0.0.1:60003"), forward("p1", "z", "127.0.0.1:60004")},
         "60003"},
        {"no record", "p1", {forward("o9", "p2", "127.0.0.1:60005")}, std::nullopt},
        {"address without colon", "p1", {forward("p1", std::nullopt, "60006")}, std::nullopt},
        {"no address", "p1", {forward("p1", std::nullopt, std::nullopt)}, std::nullopt},
        // An absent id matches nothing, not even records without ids.
        {"row without id", std::nullopt, {forward(std::nullopt, std::nullopt, "127.0.0.1:60007")}, std::nullopt},
        {"record without ids", "p1", {forward(std::nullopt, std::nullopt, "127.0.0.1:60008")}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto row = proxyRow(c.rowId);
        // A stale port is set first, so the cases expecting no port show the merge clears the
        // row's port when nothing usable matches, rather than keeping it.
        row.port = "stale";
        const auto merged = mergeForwards({row}, c.forwards);
        // The merge yields one row for each row given, matched or not.
        ASSERT_EQ(merged.size(), 1u) << c.name;
        EXPECT_EQ(merged[0].port, c.port) << c.name;
    }

    // The record's own id also matches.
    ProxyForwardModel own;
    // Only id is set here; originId and proxyId stay unset.
    own.id = "p1";
    own.address = "127.0.0.1:60009";
    EXPECT_EQ(mergeForwards({proxyRow("p1")}, {own})[0].port, "60009");
}

// A false flag from the core turns the row offline; a true one never turns an offline row online;
// an absent flag keeps the row's own; an absent row flag with a false record flag gives false.
TEST(ForwardMerge, TheCoreCanOnlyTurnARowOffline) {
    struct Case {
        std::optional<bool> row;
        std::optional<bool> forward;
        std::optional<bool> merged;
    };
    for (const Case& c : std::vector<Case>{{true, false, false},
                                           {true, true, true},
                                           {false, true, false},
                                           {true, std::nullopt, true},
                                           {std::nullopt, false, false}}) {
        auto row = proxyRow("p1");
        row.isOnline = c.row;
        EXPECT_EQ(mergeForwards({row}, {forward("p1", std::nullopt, ":60001", c.forward)})[0].isOnline, c.merged);
    }
    // Without a matching record the row keeps the service's flag.
    auto row = proxyRow("p1");
    row.isOnline = true;
    EXPECT_EQ(mergeForwards({row}, {forward("p2", std::nullopt, ":60001", false)})[0].isOnline, true);
}

TEST(ForwardMerge, ForwardTextThatIsNullOrBadGivesNoPorts) {
    // JSON null, empty text, an object instead of an array, a truncated array and non-JSON all
    // decode to no records, so the row gets no port.
    for (const char* text : {"null", "", "{\"proxy_id\":\"p1\"}", "[{\"origin_id\": 5}", "not json"}) {
        const auto forwards = ProxyForwardModel::decodeListFromString(text);
        EXPECT_TRUE(forwards.empty()) << text;
        EXPECT_EQ(mergeForwards({proxyRow("p1")}, forwards)[0].port, std::nullopt) << text;
    }
    const auto forwards = ProxyForwardModel::decodeListFromString(
        R"([{"proxy_id":"x","origin_id":"p1","address":"127.0.0.1:60010","is_online":true}])");
    // The decoded record matches the first row through its origin id; only that row's port is
    // checked.
    EXPECT_EQ(mergeForwards({proxyRow("p1"), proxyRow("p2")}, forwards)[0].port, "60010");
}

}  // namespace
}  // namespace zantaro::lists
