// Automatic refresh of a failed upstream, and the configuration read.
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "mgr/service_config.h"

#include "local_proxy.h"
#include "mgr/forwards.h"
#include "support/core_async.h"
#include "support/forward_fixture.h"
#include "support/wire_text.h"

#include <future>

namespace zantaro::core {
namespace {

using channel::PacketType;
using test::ForwardFixture;

class RefreshTest : public ForwardFixture {
protected:
    void SetUp() override {
        ForwardFixture::SetUp();
        ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start, testbed.proxyOnUpstream(0).id, "VN", ""))),
                  "");
        ASSERT_TRUE(recorder->waitFor(PacketType::Update));  // the forward's own record
        recorder->clear();
    }

    bool fail() { return runBlocking(OnProxyError(start, false)).has_value(); }
    int64_t reason() { return GetLastResonCancelRefresh(); }
};

TEST_F(RefreshTest, WithTheSwitchOffAFailureIsOnlyReported) {
    EXPECT_FALSE(fail());
    EXPECT_EQ(reason(), 1);
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate));
    EXPECT_EQ(recorder->payloadsOf(PacketType::PortOnlineUpdate).at(0), std::to_string(start));
    EXPECT_FALSE(Registry::instance().record(start)->IsOnline);
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestMultipleConnect"), 0u);
}

TEST_F(RefreshTest, TheLimitsAreCheckedInOrder) {
    EnableAutoRenew(1);
    SetRenewSetting(5, 0);
    clock::advanceForTesting(60'000);
    EXPECT_FALSE(fail());
    EXPECT_EQ(reason(), 5);  // a count limit of 0 refuses every refresh

    SetRenewSetting(5, -1);
    clock::resetForTesting();
    clock::advanceForTesting(3'000);
    EXPECT_FALSE(fail());
    EXPECT_EQ(reason(), 3);  // within the rate limit
    clock::advanceForTesting(4'000);
    EXPECT_FALSE(fail());
    EXPECT_EQ(reason(), 4);  // past the rate limit, still within the first 10 seconds
    clock::advanceForTesting(4'000);
    EXPECT_TRUE(fail());  // 11 seconds after the forward was made

    SetRenewSetting(0, -1);
    EXPECT_FALSE(fail());
    EXPECT_EQ(reason(), 4);  // no rate limit, but the quiet time after a refresh holds
    EXPECT_FALSE(runBlocking(OnProxyError(start + 3, false)));
    EXPECT_EQ(reason(), 2);  // no record on that port
}

TEST_F(RefreshTest, ASuccessfulRefreshSwapsTheUpstreamAndTellsTheApplication) {
    Settings::instance().serverTech.set("http");  // refreshed upstreams use the SOCKS port all the same
    EnableAutoRenew(1);
    clock::advanceForTesting(11'000);
    auto credentials = runBlocking(OnProxyError(start, false));
    ASSERT_TRUE(credentials);

    const auto record = *Registry::instance().record(start);
    EXPECT_EQ(record.CountAutoRefresh, 1);
    EXPECT_EQ(record.ProxyURL.rfind("socks5://", 0), 0u);
    EXPECT_TRUE(record.IsOnline);
    EXPECT_EQ(record.Username, credentials->Username);  // the record names the new login
    EXPECT_EQ(record.PrepareStartDate, record.LastAutoRefresh + kRefreshQuietMs);
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate, 2));
    ASSERT_TRUE(recorder->waitFor(PacketType::Update));
    EXPECT_EQ(recorder->payloadsOf(PacketType::Update).size(), 1u);
    EXPECT_TRUE(wasLogged(log::Stream::Log, "Auto Refresh proxy[" + std::to_string(start) + "]: Done"));
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestMultipleConnect"), 1u);
    EXPECT_EQ(savedRecords().at(0).ProxyURL, record.ProxyURL);
}

TEST_F(RefreshTest, FailuresOfOnePortAtOnceShareOneRefresh) {
    EnableAutoRenew(1);
    clock::advanceForTesting(11'000);
    testbed.faults().addRestRule({.path = "/app/module_px/v1/requestMultipleConnect",
                                  .kind = testbed::RestRule::Kind::Normal,
                                  .delay = std::chrono::milliseconds(300)});
    std::vector<std::future<std::optional<proxy::Credentials>>> failures;
    for (int i = 0; i < 4; ++i) {
        failures.push_back(std::async(std::launch::async, [this] { return runBlocking(OnProxyError(start, false)); }));
    }
    std::optional<proxy::Credentials> first;
    for (auto& failure : failures) {
        auto credentials = failure.get();
        ASSERT_TRUE(credentials);
        if (!first) first = credentials;
        EXPECT_EQ(*credentials, *first);
    }
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestMultipleConnect"), 1u);
}

TEST_F(RefreshTest, NoReplacementFromTheServiceIsReasonSix) {
    EnableAutoRenew(1);
    clock::advanceForTesting(11'000);
    testbed.faults().addRestRule({.path = "/app/module_px/v1/requestMultipleConnect", .status = 500});
    EXPECT_FALSE(fail());
    EXPECT_EQ(reason(), 6);
    EXPECT_EQ(Registry::instance().record(start)->CountAutoRefresh, 0);  // the stored record is unchanged
}

TEST_F(RefreshTest, AnOnlineUpdateOfAPortWithoutRecordIsSentAllTheSame) {
    UpdateOnProxyState(start + 4, false);
    ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate));
    EXPECT_EQ(recorder->payloadsOf(PacketType::PortOnlineUpdate).at(0), std::to_string(start + 4));
}

TEST_F(RefreshTest, TheConfigurationIsReadWhenForcedAndThenAtMostEveryHalfHour) {
    const char* path = "/app/module_setting/v1/configs/get-config";
    runBlocking(RefreshAppConfig(false));
    EXPECT_EQ(requestsTo(path), 0u);  // the core's load counts as a read
    runBlocking(RefreshAppConfig(true));
    EXPECT_EQ(requestsTo(path), 1u);
    runBlocking(RefreshAppConfig(false));
    EXPECT_EQ(requestsTo(path), 1u);

    auto timeouts = Timeouts::current();
    timeouts.configReadGate = std::chrono::milliseconds(0);
    Timeouts::setForTesting(timeouts);
    runBlocking(RefreshAppConfig(false));
    EXPECT_EQ(requestsTo(path), 2u);
}

// A read forced while an earlier one waits for the service's answer asks at
// once and is in force at once: no lock is held across the answer.
TEST_F(RefreshTest, AForcedReadAsksAtOnceWhileAnEarlierReadWaitsForItsAnswer) {
    const char* path = "/app/module_setting/v1/configs/get-config";
    testbed.faults().addRestRule(
        {.path = path, .times = 1, .kind = testbed::RestRule::Kind::Normal, .delay = std::chrono::seconds(2)});
    auto earlier = std::async(std::launch::async, [] { runBlocking(RefreshAppConfig(true)); });
    ASSERT_TRUE(test::eventually([&] { return requestsTo(path) == 1; }));
    testbed.service().mergeConfig({{"defaultProtocol", "smux"}});
    runBlocking(RefreshAppConfig(true));
    EXPECT_EQ(requestsTo(path), 2u);
    EXPECT_EQ(earlier.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the forced read waited for the earlier one";
    EXPECT_TRUE(Settings::instance().upstreamMultiplexing.load());
    earlier.get();
}

TEST_F(RefreshTest, OnlyExactlySmuxTurnsMultiplexingOn) {
    for (const auto& [protocol, expected] : std::vector<std::pair<std::string, bool>>{
             {"smux", true}, {"SMUX", false}, {"quic", false}, {"smux ", false}}) {
        testbed.service().mergeConfig({{"defaultProtocol", protocol}, {"disable_sw_socks5", true}});
        runBlocking(RefreshAppConfig(true));
        EXPECT_EQ(Settings::instance().upstreamMultiplexing.load(), expected) << protocol;
        EXPECT_TRUE(Settings::instance().directSocks5Disabled.load());
    }
}

TEST_F(RefreshTest, ARefreshReplacesOnlyTheInstanceThatFailed) {
    // The port is killed and forwarded again while the refresh waits for the
    // service: the new forward keeps its own record and upstream.
    EnableAutoRenew(1);
    clock::advanceForTesting(11'000);
    const char* path = "/app/module_px/v1/requestMultipleConnect";
    const size_t before = requestsTo(path);
    testbed.faults().addRestRule(
        {.path = path, .times = 1, .kind = testbed::RestRule::Kind::Normal, .delay = std::chrono::seconds(3)});
    auto refreshing = std::async(std::launch::async, [this] { return runBlocking(OnProxyError(start, false)); });
    ASSERT_TRUE(test::eventually([&] { return requestsTo(path) > before; }));

    ASSERT_EQ(KillInstance(start), 1);
    const std::string users = testbed.proxyOnUpstream(1).id;
    ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start, users, "VN", ""))), "");
    EXPECT_FALSE(refreshing.get());
    EXPECT_EQ(reason(), 7);
    const auto record = Registry::instance().record(start);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ProxyId, users);
    EXPECT_EQ(record->CountAutoRefresh, 0);
    EXPECT_EQ(Registry::instance().instanceAt(start)->ProxyUrl(), testbed.upstream(1).address());

    // Killed and not forwarded again: no record comes back without its instance.
    testbed.faults().addRestRule(
        {.path = path, .times = 1, .kind = testbed::RestRule::Kind::Normal, .delay = std::chrono::seconds(3)});
    clock::advanceForTesting(11'000);
    const size_t second = requestsTo(path);
    refreshing = std::async(std::launch::async, [this] { return runBlocking(OnProxyError(start, false)); });
    ASSERT_TRUE(test::eventually([&] { return requestsTo(path) > second; }));
    ASSERT_EQ(KillInstance(start), 1);
    EXPECT_FALSE(refreshing.get());
    EXPECT_EQ(reason(), 7);
    EXPECT_FALSE(Registry::instance().record(start));
    EXPECT_TRUE(savedRecords().empty());
}

// The port is killed and forwarded again while the killed instance's refresh
// waits for the service: the new instance's failure is its own, marked and
// refreshed, not an answer borrowed from the run of the instance it replaced.
TEST_F(RefreshTest, ANewForwardsFailureIsNotSwallowedByTheRefreshOfTheOneItReplaced) {
    EnableAutoRenew(1);
    clock::advanceForTesting(11'000);
    const char* path = "/app/module_px/v1/requestMultipleConnect";
    testbed.faults().addRestRule(
        {.path = path, .times = 1, .kind = testbed::RestRule::Kind::Normal, .delay = std::chrono::seconds(3)});
    auto killed = Registry::instance().instanceAt(start);
    auto first = std::async(std::launch::async, [&] { return runBlocking(killed->updateProxyStatus()(false)); });
    ASSERT_TRUE(test::eventually([&] { return requestsTo(path) == 1; }));

    ASSERT_EQ(KillInstance(start), 1);
    ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start, testbed.proxyOnUpstream(1).id, "VN", ""))), "");
    auto next = Registry::instance().instanceAt(start);
    clock::advanceForTesting(11'000);  // the new forward's quiet time is over too
    recorder->clear();
    auto second = std::async(std::launch::async, [&] { return runBlocking(next->updateProxyStatus()(false)); });

    EXPECT_TRUE(second.get());  // a fresh upstream for the new instance
    EXPECT_FALSE(first.get());
    EXPECT_EQ(requestsTo(path), 2u);
    const auto record = Registry::instance().record(start);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->CountAutoRefresh, 1);
    EXPECT_EQ(Registry::instance().instanceAt(start), next);
    const auto onlineUpdates = recorder->payloadsOf(PacketType::PortOnlineUpdate);
    EXPECT_GE(onlineUpdates.size(), 2u);  // offline as reported, online on the replacement
}

TEST_F(RefreshTest, AKilledInstanceReportsNothingAgainstThePortsNextForward) {
    auto killed = Registry::instance().instanceAt(start);
    ASSERT_EQ(KillInstance(start), 1);
    ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(start, testbed.proxyOnUpstream(1).id, "VN", ""))), "");
    ASSERT_TRUE(Registry::instance().record(start)->IsOnline);

    // A connection of the killed instance fails only now.
    EXPECT_FALSE(runBlocking(killed->updateProxyStatus()(false)));
    EXPECT_TRUE(Registry::instance().record(start)->IsOnline);
    EXPECT_EQ(reason(), 7);
    DataFile::instance().WriteDataFile();
    EXPECT_TRUE(savedRecords().at(0).IsOnline);
}

}  // namespace
}  // namespace zantaro::core
