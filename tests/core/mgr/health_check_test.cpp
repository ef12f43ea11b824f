// A client's request that the upstream could not take to its destination
// (unreachable, refused or timed out there) is answered with that outcome and
// confirmed by the port's health test before it counts against the upstream:
// a local program that asks for names that do not exist spends neither the
// port's online state nor the user's refreshes, while an upstream that lost
// its network still fails the test and is replaced.
#include "mgr/forwards.h"
#include "mgr/refresh.h"

#include "support/core_async.h"
#include "support/forward_fixture.h"
#include "support/replacement.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "support/wire_text.h"

#include <algorithm>
#include <future>
#include <thread>

namespace zantaro::core {
namespace {

using channel::PacketType;
using namespace std::chrono_literals;

class HealthCheckTest : public test::ForwardFixture {
protected:
    void SetUp() override {
        ForwardFixture::SetUp();
        std::tie(proxy, replacement) = test::proxyAndReplacement(testbed, 0);
        ASSERT_TRUE(proxy && replacement);
        ASSERT_EQ(
            test::wireTextOf(runBlocking(SyncCreateLocalProxy(start, proxy->id, "VN", std::to_string(proxy->plan)))),
            "");
        ASSERT_TRUE(recorder->waitFor(PacketType::Update));
        recorder->clear();
        EnableAutoRenew(1);
        clock::advanceForTesting(11'000);  // past the forward's quiet time: a refresh would go ahead
    }

    // The REP byte a SOCKS5 client of the port gets for a CONNECT to the
    // name; -1 when it gets no reply.
    int replyTo(const std::string& name) {
        boost::asio::io_context io;
        auto client = test::connectTo(io, static_cast<uint16_t>(start));
        if (!test::socks5Greet(client)) return -1;
        test::writeAll(client, test::socks5ConnectRequest(name, 443));
        auto reply = test::readExactly(client, 10, 10s);
        return reply ? static_cast<uint8_t>((*reply)[1]) : -1;
    }

    // Replies of `count` clients that ask at once.
    std::vector<int> repliesTo(const std::string& name, int count) {
        std::vector<std::future<int>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::async(std::launch::async, [this, name] { return replyTo(name); }));
        }
        std::vector<int> replies;
        for (auto& client : clients) replies.push_back(client.get());
        return replies;
    }

    // Health tests that reached the server: CONNECTs to the connectivity test's target.
    size_t healthTests(size_t server) {
        const auto seen = testbed.upstream(server).counters().destinations;
        return static_cast<size_t>(
            std::count(seen.begin(), seen.end(), std::string(testbed::names::ConnectivityTest) + ":443"));
    }

    size_t refreshes() { return requestsTo("/app/module_px/v1/requestMultipleConnect"); }

    const testbed::CatalogueProxy* proxy = nullptr;
    const testbed::CatalogueProxy* replacement = nullptr;
};

TEST_F(HealthCheckTest, ADestinationsFailureCostsNeitherTheOnlineStateNorARefresh) {
    const auto testDelay = 500ms;
    const struct {
        const char* name;
        std::string destination;
        std::optional<testbed::ConnectRule> rule;
        int rep;
    } cases[] = {
        {"a name that does not exist", "nowhere.testbed", std::nullopt, 0x04},
        {"refused there", "refusing.testbed", testbed::ConnectRule{.host = "refusing.testbed", .rep = 0x05}, 0x05},
        {"no answer in time", "slow.testbed", testbed::ConnectRule{.host = "slow.testbed", .silent = true}, 0x06},
    };
    auto timeouts = Timeouts::current();
    timeouts.replyRead = 1s;
    Timeouts::setForTesting(timeouts);
    constexpr int kClients = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t testsBefore = healthTests(0);
        if (c.rule) testbed.faults().addConnectRule(*c.rule);
        // The health test takes a while: every client's failure meets the one in progress.
        testbed.faults().addConnectRule(
            {.host = testbed::names::ConnectivityTest, .times = 1, .delay = testDelay});

        EXPECT_EQ(repliesTo(c.destination, kClients), std::vector<int>(kClients, c.rep));
        ASSERT_TRUE(test::eventually([&] { return healthTests(0) > testsBefore; }));
        std::this_thread::sleep_for(testDelay + 300ms);  // the test ends
        EXPECT_EQ(healthTests(0), testsBefore + 1);  // one at a time
        EXPECT_EQ(refreshes(), 0u);
        EXPECT_EQ(GetLastResonCancelRefresh(), -1);  // no refresh was even asked for
        EXPECT_TRUE(Registry::instance().record(start)->IsOnline);
        EXPECT_TRUE(recorder->payloadsOf(PacketType::PortOnlineUpdate).empty());
        testbed.faults().clear();
    }
    EXPECT_TRUE(echoes(start));
}

TEST_F(HealthCheckTest, AnUpstreamThatLostItsNetworkFailsTheTestAndIsReplacedOnce) {
    testbed.upstream(proxy->upstream).updateFaults([](testbed::ServerFaults& f) { f.networkLost = true; });
    // The test takes its time: every client asks before the replacement comes.
    testbed.faults().addConnectRule(
        {.server = static_cast<int>(proxy->upstream), .host = testbed::names::ConnectivityTest, .delay = 500ms});
    EXPECT_EQ(repliesTo(testbed::names::Echo, 4), std::vector<int>(4, 0x03));
    ASSERT_TRUE(recorder->waitFor(PacketType::Update));
    EXPECT_EQ(refreshes(), 1u);
    const auto refreshed = Registry::instance().record(start);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->ProxyId, replacement->id);
    EXPECT_EQ(refreshed->CountAutoRefresh, 1);
    // Offline when the test failed, online again on the replacement.
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate, 2));
    EXPECT_TRUE(test::eventually([&] { return Registry::instance().record(start)->IsOnline; }));
    EXPECT_TRUE(echoes(start));

    // The replacement's network goes too, within the rate limit: the port is
    // marked offline and nothing more is spent.
    testbed.upstream(replacement->upstream).updateFaults([](testbed::ServerFaults& f) { f.networkLost = true; });
    EXPECT_EQ(replyTo(testbed::names::Echo), 0x03);
    EXPECT_TRUE(test::eventually([&] { return GetLastResonCancelRefresh() == 3; }));  // within the rate limit
    EXPECT_FALSE(Registry::instance().record(start)->IsOnline);
    EXPECT_EQ(refreshes(), 1u);
}

// Outside a check too, the data file keeps each turn of a port's online
// state, in one write: offline once a client's failure is confirmed by the
// port's test, online again once a later test passes.
TEST_F(HealthCheckTest, APortsOnlineStateIsSavedEachTimeItTurns) {
    EnableAutoRenew(0);  // the port keeps its upstream
    auto& dataFile = DataFile::instance();
    dataFile.waitForWrites();
    auto savedOnline = [&](bool online) {
        return test::eventually([&] {
            const auto saved = savedRecords();
            return saved.size() == 1 && saved[0].IsOnline == online;
        });
    };
    const struct {
        const char* name;
        bool networkLost;
        const char* destination;
        int rep;
    } turns[] = {
        {"the upstream lost its network", true, testbed::names::Echo, 0x03},
        // A name that does not exist has the port tested, and the test passes.
        {"the network is back", false, "nowhere.testbed", 0x04},
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.name);
        const uint64_t writesBefore = dataFile.writesForTesting();
        testbed.upstream(proxy->upstream).updateFaults([&](testbed::ServerFaults& f) { f.networkLost = turn.networkLost; });
        EXPECT_EQ(replyTo(turn.destination), turn.rep);
        EXPECT_TRUE(savedOnline(!turn.networkLost));
        EXPECT_EQ(Registry::instance().record(start)->IsOnline, !turn.networkLost);
        // The file is in place a moment before its write is counted.
        dataFile.waitForWrites();
        EXPECT_EQ(dataFile.writesForTesting(), writesBefore + 1);
    }
}

}  // namespace
}  // namespace zantaro::core
