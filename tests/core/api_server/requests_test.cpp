/*
 * Checks how query strings become route requests: each parse function returns a Parsed value that
 * holds either the request or a Refusal, and the tests read whichever side is set. The fixture
 * resets the Settings singleton and sets a range of 20 ports from 60000 before each test, so every
 * range check has a known bound. It resets the singleton again afterwards, so later tests never
 * inherit that range. The last test covers the reply mode read from "t" and the status and body
 * that each refusal gets.
 */
#include "api_server/requests.h"

#include "settings.h"

#include <gtest/gtest.h>

#include <optional>

namespace zantaro::core::api_server {
namespace {

class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::instance().resetForTesting();
        // The range covers ports 60000 to 60019, so 60020 is the first port outside it and 60025
        // is well past it.
        Settings::instance().setPortRange(PortRange{60000, 20, "127.0.0.1:%d"});
    }
    void TearDown() override { Settings::instance().resetForTesting(); }
};

// Gives the Refusal a Parsed value holds, or nullopt when it holds a request, so one table can
// compare every route's outcome with a single EXPECT_EQ.
template <typename Request>
std::optional<Refusal> refusalOf(const Parsed<Request>& parsed) {
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) return *refusal;
    return std::nullopt;
}

TEST_F(Requests, EachRouteRefusesWhatItCannotServeBeforeDoingAnything) {
    const PortRange range = Settings::instance().portRange();
    const std::string inside = std::to_string(range.startPort);
    // startPort + portCount is 60000 + 20 = 60020, the first port just past the range.
    const std::string outside = std::to_string(range.startPort + range.portCount);
    struct Case {
        const char* what;
        std::optional<Refusal> refusal;
        std::optional<Refusal> expected;
    } cases[] = {
        {"forward inside the range", refusalOf(parseForwardRequest(Query::parse("id=p1&port=" + inside))), {}},
        {"forward outside the range", refusalOf(parseForwardRequest(Query::parse("id=p1&port=" + outside))),
         Refusal::TooManyExtractions},
        {"forward without an id", refusalOf(parseForwardRequest(Query::parse("port=" + inside))),
         Refusal::InvalidArgument},
        {"ports named", refusalOf(parsePortsRequest(Query::parse("ports=all"))), {}},
        {"no ports", refusalOf(parsePortsRequest(Query::parse("ports="))), Refusal::InvalidArgument},
        {"a proxy count of 0", refusalOf(parseProxyRequest(Query::parse("num=0"))), Refusal::TooFewExtractions},
        {"a proxy count below 0", refusalOf(parseProxyRequest(Query::parse("num=-1"))), Refusal::InvalidArgument},
        {"a range", refusalOf(parsePortRangeRequest(Query::parse("start_port=60000&port_num=20"))), {}},
        {"a range without its size", refusalOf(parsePortRangeRequest(Query::parse("start_port=60000"))),
         Refusal::InvalidArgument},
        {"a range of 2000 ports", refusalOf(parsePortRangeRequest(Query::parse("start_port=1&port_num=2000"))),
         Refusal::InvalidArgument},
        {"a range past port 65535", refusalOf(parsePortRangeRequest(Query::parse("start_port=65530&port_num=7"))),
         Refusal::InvalidArgument},
        {"a range ending at port 65535", refusalOf(parsePortRangeRequest(Query::parse("start_port=65530&port_num=6"))),
         {}},
    };
    // An empty expected value means the parse must have produced a request, not a refusal. In the
    // last two rows, 65530 with 7 ports would reach 65536, while 6 ports end exactly at 65535.
    for (const auto& c : cases) EXPECT_EQ(c.refusal, c.expected) << c.what;
}

TEST_F(Requests, AProxyRequestTakesItsDefaults) {
    const auto parsed = parseProxyRequest(Query::parse("country=VN"));
    ASSERT_TRUE(std::holds_alternative<ProxyRequest>(parsed));
    const auto& request = std::get<ProxyRequest>(parsed);
    // With only a country given, num falls back to 1 and port to the start of the configured
    // range.
    EXPECT_EQ(request.num, 1);
    EXPECT_EQ(request.port, Settings::instance().portRange().startPort);
    EXPECT_EQ(request.filter.plan, "1");
    EXPECT_EQ(request.filter.countryCode, "VN");
    EXPECT_FALSE(request.today);
}

// Each port is used once, by its first entry; what a list leaves out is
// named with the reason, in the list's order.
TEST_F(Requests, APortsListNamesTheEntriesItLeavesOut) {
    // Traced: 60000-US and 60001 are kept; the bare 60000 and 60000-JP repeat port 60000; 60025-GB
    // lies past 60019. The skipped notes follow the list's order.
    const auto parsed = parseProxyRequest(Query::parse("ports=60000-US,60001,60000,60000-JP,60025-GB"));
    ASSERT_TRUE(std::holds_alternative<ProxyRequest>(parsed));
    const auto& request = std::get<ProxyRequest>(parsed);
    EXPECT_TRUE(request.byPorts);
    ASSERT_EQ(request.ports.size(), 2u);
    EXPECT_EQ(request.ports[0].Port, 60000);
    EXPECT_EQ(request.ports[0].CT, "US");
    EXPECT_EQ(request.ports[1].Port, 60001);
    EXPECT_EQ(request.ports[1].CT, "");
    EXPECT_EQ(request.skipped, (std::vector<std::string>{"60000 (its port is listed before)",
                                                         "60000-JP (its port is listed before)",
                                                         "60025-GB (outside the port range)"}));
}

// A freed or checked port is taken once; its repeats are named.
TEST_F(Requests, APortsRequestNamesItsRepeatedPorts) {
    const auto parsed = parsePortsRequest(Query::parse("ports=60001,60000,60001,60001"));
    ASSERT_TRUE(std::holds_alternative<PortsRequest>(parsed));
    const auto& request = std::get<PortsRequest>(parsed);
    // First appearance decides the order, so 60001 stays ahead of 60000 instead of being sorted.
    // Each later repeat gets its own note.
    EXPECT_EQ(request.ports, (std::vector<int64_t>{60001, 60000}));
    EXPECT_EQ(request.skipped, (std::vector<std::string>{"60001 (its port is listed before)",
                                                         "60001 (its port is listed before)"}));
}

TEST_F(Requests, TheReplyModeIsOneWhenAbsentAndEachRefusalHasOneStatus) {
    // Without "t" the mode is "1"; any given value, even "x", comes back unchanged.
    EXPECT_EQ(replyMode(Query::parse("")), "1");
    EXPECT_EQ(replyMode(Query::parse("t=2")), "2");
    EXPECT_EQ(replyMode(Query::parse("t=x")), "x");
    // The text body is the refusal's fixed message followed by a newline, as every text reply ends
    // its last line.
    EXPECT_EQ(refusalReply("1", Refusal::InvalidArgument).StatusCode, 406);
    EXPECT_EQ(refusalReply("1", Refusal::InvalidArgument).Body, std::string(kInvalidArgument) + "\n");
    EXPECT_EQ(refusalReply("1", Refusal::ForwardFailed).StatusCode, 500);
    EXPECT_EQ(refusalReply("1", Refusal::TryAgain).StatusCode, 400);
    EXPECT_EQ(refusalReply("2", Refusal::BadReplyMode).ContentType, kJsonType);
}

}  // namespace
}  // namespace zantaro::core::api_server
