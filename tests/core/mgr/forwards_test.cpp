// Forwarding proxies of the stand-in service to local ports, one at a time
// and by lists, and what the application hears of it.
#include "mgr/forwards.h"

#include "listen_address.h"
#include "mgr/port_owner.h"
#include "mgr/unheld_ports.h"
#include "support/core_async.h"
#include "support/forward_fixture.h"
#include "support/named_port_holder.h"
#include "support/other_account.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "support/wire_text.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <atomic>
#include <future>
#include <memory>

namespace zantaro::core {
namespace {

using channel::PacketType;
using test::ForwardFixture;
using namespace std::chrono_literals;

// Holds every look-up of who holds a port at its start until released, as
// a slow walk of /proc would: whatever waits for one shows.
class HeldLookUps {
public:
    HeldLookUps() {
        setOnBusyPortLookupForTesting([state = state_] {
            ++state->begun;
            state->released.wait_for(10s);
        });
    }
    ~HeldLookUps() {
        setOnBusyPortLookupForTesting({});
        release();
    }

    bool begun() const { return state_->begun > 0; }
    void release() {
        if (!state_->open.exchange(true)) state_->release.set_value();
    }

private:
    struct State {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> open{false};
        std::atomic<int> begun{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ForwardsTest : public ForwardFixture {
protected:
    // The record an update packet carried.
    nlohmann::json lastUpdate() {
        auto updates = recorder->payloadsOf(PacketType::Update);
        return updates.empty() ? nlohmann::json() : nlohmann::json::parse(updates.back());
    }


    const testbed::CatalogueProxy& proxy(size_t upstream = 0, size_t nth = 0) {
        return testbed.proxyOnUpstream(upstream, nth);
    }
};

TEST_F(ForwardsTest, ASingleForwardBindsThePortAndReportsTheRecord) {
    Settings::instance().clientCountryCode.set("VN");
    const auto& p = proxy();
    const std::string plan = std::to_string(p.plan);
    ASSERT_EQ(CreateLocalHost(2, p.id.data(), static_cast<int64_t>(p.id.size()), "US", 2, plan.data(),
                              static_cast<int64_t>(plan.size())),
              1);
    ASSERT_TRUE(recorder->waitFor(PacketType::Update))
        << testing::PrintToString(recorder->payloadsOf(PacketType::ProxyError));

    auto record = lastUpdate();
    EXPECT_EQ(record["index"], start + 2);  // 2 is an index into the range
    EXPECT_EQ(record["proxy_id"], p.id);
    EXPECT_EQ(record["plan"], plan);
    EXPECT_EQ(record["address"], "127.0.0.1:" + std::to_string(start + 2));
    EXPECT_EQ(record["client_country_code"], "VN");  // the setting, not the argument
    EXPECT_EQ(record["username"], p.username);
    EXPECT_EQ(record["origin_id"], p.id);
    EXPECT_EQ(record["public_ip"], p.ip);
    EXPECT_EQ(record["is_online"], true);
    EXPECT_EQ(record["binding_type"], "http");
    EXPECT_EQ(record["proxy_url"].get<std::string>().rfind("socks5://127.0.0.1:", 0), 0u);

    const auto body = testbed.requestLog().forPath("/app/module_px/v1/requestConnect").at(0).body;
    EXPECT_EQ(body, "clientCountryCode=US&plan=" + plan + "&proxyId=" + p.id);
    EXPECT_TRUE(echoes(start + 2));
    EXPECT_EQ(savedRecords().size(), 1u);
    EXPECT_EQ(IsIntanceRuning(2), 1);
    EXPECT_TRUE(wasLogged(log::Stream::Log, "Forwarded proxy " + p.id + " to port " + std::to_string(start + 2)));
}

TEST_F(ForwardsTest, AnUnknownProxyComesBackAsAProxyError) {
    EXPECT_EQ(CreateLocalHost(start, "no-such-proxy", 13, "VN", 2, "", 0), 1);
    ASSERT_TRUE(recorder->waitFor(PacketType::ProxyError));
    const auto error = recorder->payloadsOf(PacketType::ProxyError).at(0);
    EXPECT_EQ(error.rfind("no-such-proxy:req_proxy_config_error@status:404|message:", 0), 0u) << error;
    EXPECT_TRUE(recorder->payloadsOf(PacketType::Update).empty());
    EXPECT_EQ(IsIntanceRuning(start), 0);
    // The terminal's line says it in the service's words, whoever asked.
    EXPECT_TRUE(test::eventually([&] {
        return wasLogged(log::Stream::Log, "Forwarding proxy no-such-proxy to port " + std::to_string(start) +
                                               " failed: the service did not give the proxy: Proxy not found (404)");
    }));
}

TEST_F(ForwardsTest, ForwardingAgainReplacesTheForwardOnThePortAndEndsTheOlderPort) {
    const auto& first = proxy(0, 0);
    const auto& second = proxy(1, 0);
    auto forward = [&](int64_t port, const std::string& id) {
        return test::wireTextOf(runBlocking(SyncCreateLocalProxy(port, id, "VN", "")));
    };
    ASSERT_EQ(forward(start, first.id), "");
    ASSERT_EQ(forward(start, second.id), "");  // the same port: replaced
    EXPECT_EQ(Registry::instance().record(start)->ProxyId, second.id);

    ASSERT_EQ(forward(start + 1, second.id), "");  // the same proxy elsewhere: the older port ends
    EXPECT_EQ(IsIntanceRuning(start), 0);
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_EQ(IsIntanceRuning(start + 1), 1);
    EXPECT_TRUE(echoes(start + 1));
}

// A forward ends the older forwards of its proxy by what their records name
// now: a port a refresh gave another proxy is that proxy's, and a saved
// forward that waits for its port is one too.
TEST_F(ForwardsTest, AForwardFindsTheOlderForwardsOfItsProxyByWhatTheirRecordsNameNow) {
    const auto& first = proxy(0, 0);
    const auto& second = proxy(1, 0);
    const auto& third = proxy(0, 1);
    auto forward = [&](int64_t port, const std::string& id) {
        return test::wireTextOf(runBlocking(SyncCreateLocalProxy(port, id, "VN", "")));
    };
    auto& registry = Registry::instance();
    ASSERT_EQ(forward(start, first.id), "");
    ProxyConfig refreshed = *registry.record(start);
    refreshed.ProxyId = refreshed.OriginProxyId = second.id;
    ASSERT_TRUE(registry.replaceRecordOf(start, registry.instanceAt(start).get(), refreshed));

    ASSERT_EQ(forward(start + 1, first.id), "");
    EXPECT_EQ(IsIntanceRuning(start), 1) << "the port no longer carries the proxy it began with";
    ASSERT_EQ(forward(start + 2, second.id), "");
    EXPECT_EQ(IsIntanceRuning(start), 0);
    EXPECT_EQ(IsIntanceRuning(start + 1), 1);

    ProxyConfig saved = refreshed;
    saved.Index = start + 3;
    saved.ProxyId = saved.OriginProxyId = third.id;
    registry.keepWaiting(saved);
    ASSERT_TRUE(registry.isWaiting(start + 3));
    ASSERT_EQ(forward(start + 4, third.id), "");
    EXPECT_FALSE(registry.isWaiting(start + 3));
    EXPECT_EQ(IsIntanceRuning(start + 4), 1);
    EXPECT_EQ(IsIntanceRuning(start + 2), 1);
}

TEST_F(ForwardsTest, ServerTechChoosesTheUpstreamUrl) {
    api::ProxyConnectionServer entry;
    entry.Ip = "10.0.0.1";
    entry.HttpPort = 8080;
    entry.SocksPort = 1080;
    Settings::instance().serverTech.set("http");
    EXPECT_EQ(upstreamUrlFor(entry), "http://10.0.0.1:8080");
    Settings::instance().serverTech.set("sock");
    EXPECT_EQ(upstreamUrlFor(entry), "socks5://10.0.0.1:1080");
    Settings::instance().serverTech.set("socks5");
    EXPECT_EQ(upstreamUrlFor(entry), "socks5://10.0.0.1:1080");
    EXPECT_EQ(endpointFor(":60001"), "127.0.0.1:60001");
    EXPECT_EQ(endpointFor("192.168.1.2:60001"), "192.168.1.2:60001");
}

TEST_F(ForwardsTest, AListForwardAsksForTheHeldPortsAndBindsThemInOrder) {
    const char* key = "batch";
    ASSERT_EQ(CreateListLocalHost(key, 5, "", 0, "", 0, "", 0, "", 0, "", 0, "", 0, 3), 1);
    ASSERT_TRUE(recorder->waitFor(PacketType::CreateListCompleted));
    EXPECT_EQ(recorder->payloadsOf(PacketType::CreateListCompleted), std::vector<std::string>{"batch"});
    const auto request = testbed.requestLog().forPath("/app/module_px/v1/requestMultipleConnect").at(0);
    EXPECT_EQ(request.body, "clientCountryCode=VN&number=3");
    for (int64_t port = start; port < start + 3; ++port) {
        auto record = Registry::instance().record(port);
        ASSERT_TRUE(record) << port;
        EXPECT_EQ(record->ProxyId, "batch");  // list forwards carry the request key
        EXPECT_TRUE(echoes(port)) << port;
    }
    EXPECT_EQ(recorder->payloadsOf(PacketType::Update).size(), 3u);
    EXPECT_EQ(savedRecords().size(), 3u);
}

TEST_F(ForwardsTest, APortHeldByAnotherProgramIsPassedOverAndAskedForOneLess) {
    // Another program takes the second port of the window.
    Registry::instance().resetForTesting();
    const test::ListenerInAChild other(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(start + 1));
    ASSERT_TRUE(other.listening());
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));

    auto result = runBlocking(CreateListLocal("api", {}, 3, 0));
    EXPECT_EQ(result.error, "");
    const auto request = testbed.requestLog().forPath("/app/module_px/v1/requestMultipleConnect").at(0);
    EXPECT_EQ(request.body, "clientCountryCode=VN&number=2");
    EXPECT_EQ(result.endpoints, (std::vector<std::string>{"127.0.0.1:" + std::to_string(start),
                                                          "127.0.0.1:" + std::to_string(start + 2)}));
    EXPECT_TRUE(wasLogged(log::Stream::Out, "Can't open port " + std::to_string(start + 1) + "\n"));
    // The request's one line, which its caller says: counted against the
    // window it asked for, as the window's toast and the API's reply count.
    clearLogged();
    tellListOutcome(result);
    // Who holds the port is named.
    const std::string holder = programName(other.pid()) + " (pid " + std::to_string(other.pid()) + ")";
    EXPECT_EQ(loggedTo(log::Stream::Log),
              std::vector<std::string>{"Forwarded 2 of 3 ports: " + std::to_string(start) + ", " +
                                       std::to_string(start + 2) + "; not forwarded: " + std::to_string(start + 1) +
                                       " (not free: held by " + holder + ")"});
}

TEST_F(ForwardsTest, AWindowWithNoHeldPortNeverAsksTheService) {
    Registry::instance().resetForTesting();  // nothing held any more
    auto result = runBlocking(CreateListLocal("k", {}, 3, 0));
    EXPECT_EQ(result.error, "NO port available");
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestMultipleConnect"), 0u);
    ASSERT_TRUE(recorder->waitFor(PacketType::CreateListCompleted));

    // A window whose one port another program listens on says who holds it.
    const test::ListenerInAChild other(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(start + 1));
    ASSERT_TRUE(other.listening());
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
    const auto busy = runBlocking(CreateListLocal("k", {}, 1, start + 1));
    const std::string holder = programName(other.pid()) + " (pid " + std::to_string(other.pid()) + ")";
    EXPECT_EQ(busy.error,
              "NO port available; " + std::to_string(start + 1) + " (not free: held by " + holder + ")");
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestMultipleConnect"), 0u);
}

// The application hears the failure as the request's error and its end; the
// terminal, which the application shares, gets one line in the service's
// words, and no packet asks the application to print another.
TEST_F(ForwardsTest, AFailedListRequestIsReportedToTheApplicationAndInOneLine) {
    testbed.faults().addRestRule(
        {"/app/module_px/v1/requestMultipleConnect", 1, testbed::RestRule::Kind::EnvelopeError, 503, "busy"});
    const char* key = "k";
    clearLogged();
    EXPECT_EQ(CreateListLocalHost(key, 1, "US", 2, "", 0, "", 0, "", 0, "", 0, "", 0, 2), 0);
    ASSERT_TRUE(recorder->waitFor(PacketType::CreateListCompleted));
    EXPECT_EQ(recorder->payloadsOf(PacketType::ProxyError),
              std::vector<std::string>{"k:req_proxy_config_error@status:503|message:busy"});
    EXPECT_EQ(recorder->payloadsOf(PacketType::CreateListCompleted), std::vector<std::string>{"k"});
    EXPECT_TRUE(recorder->payloadsOf(PacketType::Log).empty());
    EXPECT_EQ(loggedTo(log::Stream::Log),
              std::vector<std::string>{"Forwarding a list of proxies failed: the service did not give the proxies: busy (503)"});
    EXPECT_TRUE(loggedTo(log::Stream::Out).empty());
}

TEST_F(ForwardsTest, TheTodayListFromAnIndexSkipsItsFirstEntries) {
    auto result = runBlocking(CreateListLocalTodayIndex(0, "api", {}, 1, 0, 2));
    ASSERT_EQ(result.error, "");
    const auto listRequest = testbed.requestLog().forPath("/app/module_px/v1/listTodayByAccount").at(0);
    EXPECT_EQ(listRequest.query, "isOnline=1&limit=3");  // held ports of start .. start + 2
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.endpoints.size(), 1u);
}

TEST_F(ForwardsTest, ListModesPickTheTodayOrTheFavouriteList) {
    const char* key = "fav";
    CreateListLocalHostV2(key, 3, "", 0, "", 0, "", 0, "", 0, "", 0, "", 0, 1, 5);
    EXPECT_EQ(requestsTo("/app/module_px/v1/listFavoriteByAccount"), 1u);
    EXPECT_EQ(requestsTo("/app/module_px/v1/listTodayByAccount"), 0u);
    CreateListLocalHostV2(key, 3, "", 0, "", 0, "", 0, "", 0, "", 0, "", 0, 1, 0);
    EXPECT_EQ(requestsTo("/app/module_px/v1/listTodayByAccount"), 1u);
}

// A range refused for the descriptor limit leaves none held: a forward the
// window asks for, single or a list, is refused with why and what to do,
// in the request's error and in one line, before the service is asked.
TEST_F(ForwardsTest, AForwardWhileARefusedRangeLeavesNoneHeldSaysWhy) {
    Registry::instance().resetForTesting();
    Settings::instance().setPortRange({});
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::string why;
    const bool held = runBlocking(Registry::instance().ChangeSetting(start, 1999, "127.0.0.1:%d", &why));
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_FALSE(held);
    ASSERT_EQ(why.rfind("A range of 1999 ports needs", 0), 0u) << why;
    // Asked for again, as the application does when it follows a change:
    // the refusal was said.
    clearLogged();
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, 1999, "127.0.0.1:%d")));
    EXPECT_TRUE(runBlocking(Registry::instance().TestEnv()) == false);
    ::setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_TRUE(loggedTo(log::Stream::Log).empty()) << testing::PrintToString(loggedTo(log::Stream::Log));

    const std::string said = "bind_port_error@no port range is held: " + why;
    EXPECT_EQ(CreateLocalHost(start, "some-proxy", 10, "VN", 2, "", 0), 0);
    EXPECT_EQ(CreateListLocalHost("k", 1, "US", 2, "", 0, "", 0, "", 0, "", 0, "", 0, 2), 0);
    ASSERT_TRUE(recorder->waitFor(PacketType::CreateListCompleted));
    EXPECT_EQ(recorder->payloadsOf(PacketType::ProxyError), (std::vector<std::string>{"some-proxy:" + said, "k:" + said}));
    EXPECT_EQ(recorder->payloadsOf(PacketType::CreateListCompleted), std::vector<std::string>{"k"});
    EXPECT_EQ(loggedTo(log::Stream::Log), (std::vector<std::string>{"Forward refused: no port range is held: " + why,
                                                                   "Forward refused: no port range is held: " + why}));
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestConnect"), 0u);
    EXPECT_EQ(requestsTo("/app/module_px/v1/requestMultipleConnect"), 0u);
    EXPECT_NE(why.find("raise the limit"), std::string::npos) << why;
}

// A change of the address format or of the range made while a list forward
// waits for the service's answer is in force at once: no lock is held across
// the answer. The list binds afterwards where the change left the ports: at
// the address the format names now, and only on ports of the range now; and
// its reply names each port where it listens once the list is done.
TEST_F(ForwardsTest, AChangeWhileAListWaitsForTheServiceIsInForceAtOnceAndTheListBindsWhereItLeftThePorts) {
    const std::string multiple = "/app/module_px/v1/requestMultipleConnect";
    const std::string today = "/app/module_px/v1/listTodayByAccount";
    const std::string connect = "/app/module_px/v1/requestConnect";
    const struct {
        const char* label;
        bool today;            // the Today list, each entry's connection asked for in turn
        std::string slow;      // the request the service is slow to answer
        size_t nth;            // which of them, counted from 1
        const char* format;    // what the change sets
        const char* reachedAt;  // an address the ports take clients at after it, and only then
        int64_t count;          // the range's ports after the change
        std::vector<int64_t> bound;  // the ports the list binds, from the range's start
    } cases[] = {
        {"format", false, multiple, 1, "0.0.0.0:%d", "127.0.0.2", kPortCount, {0, 1, 2}},
        {"format_with_the_today_list", true, today, 1, "0.0.0.0:%d", "127.0.0.2", kPortCount, {0, 1, 2}},
        {"format_between_two_entries", true, connect, 2, "0.0.0.0:%d", "127.0.0.2", kPortCount, {0, 1, 2}},
        {"range", false, multiple, 1, "127.0.0.1:%d", "127.0.0.1", 2, {0, 1}},
    };
    auto& registry = Registry::instance();
    const int64_t earlier = start + kPortCount - 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        registry.resetForTesting();
        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        // A forward made before the list, which the change moves.
        ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(earlier, proxy(2).id, "VN", ""))), "");
        const size_t asked = requestsTo(c.slow);
        for (size_t n = 1; n < c.nth; ++n) {
            testbed.faults().addRestRule({.path = c.slow, .times = 1, .kind = testbed::RestRule::Kind::Normal});
        }
        testbed.faults().addRestRule({.path = c.slow, .times = 1, .kind = testbed::RestRule::Kind::Normal, .delay = 2s});
        auto listing = std::async(std::launch::async, [today = c.today] {
            return runBlocking(today ? CreateListLocalToday(0, "k", {}, 3, 0) : CreateListLocal("k", {}, 3, 0));
        });
        ASSERT_TRUE(test::eventually([&] { return requestsTo(c.slow) >= asked + c.nth; }));

        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, c.count, c.format)));
        EXPECT_EQ(listing.wait_for(0s), std::future_status::timeout) << "the change waited for the list's answer";
        ASSERT_TRUE(registry.record(earlier));
        EXPECT_EQ(registry.record(earlier)->Address, formatListenAddress(c.format, earlier));
        EXPECT_TRUE(echoes(earlier, "moved", c.reachedAt));
        for (int64_t port = start + c.count; port < earlier; ++port) EXPECT_FALSE(registry.holds(port)) << port;

        const ListForwardResult result = listing.get();
        EXPECT_EQ(result.error, "");
        std::vector<int64_t> ports;
        std::vector<std::string> endpoints;
        for (int64_t offset : c.bound) {
            ports.push_back(start + offset);
            endpoints.push_back(endpointFor(formatListenAddress(c.format, start + offset)));
        }
        EXPECT_EQ(result.ports, ports);
        EXPECT_EQ(result.endpoints, endpoints);
        for (int64_t port : ports) {
            ASSERT_TRUE(registry.record(port)) << port;
            EXPECT_EQ(registry.record(port)->Address, formatListenAddress(c.format, port)) << port;
            EXPECT_TRUE(echoes(port, "bound", c.reachedAt)) << port;
        }
        // Nothing of the list outside the range the user has now.
        for (int64_t port = start + c.count; port < earlier; ++port) {
            EXPECT_FALSE(registry.IsInstanceRunning(port)) << port;
            EXPECT_FALSE(registry.holds(port)) << port;
        }
    }
}

// Who holds a port is slow to learn (a read of the kernel's tables and a
// walk of /proc): a change of the address format made while a forward learns
// it is in force at once, and the forward still names the holder. A single
// forward to a port a format change left at its old address (another socket
// stands at the new one), and a list whose one port another socket holds.
TEST_F(ForwardsTest, AChangeMadeWhileAForwardLearnsWhoHoldsItsPortIsInForceAtOnce) {
    const int64_t busy = start + 1;
    const struct {
        const char* label;
        const char* held;     // where another socket listens on the busy port
        const char* before;   // the format the forward meets
        const char* changed;  // the format the change sets
        bool list;
    } cases[] = {
        {"single_forward_to_a_port_left_behind", "127.0.0.2", "0.0.0.0:%d", "127.0.0.1:%d", false},
        {"list_whose_one_port_is_held", "127.0.0.1", "127.0.0.1:%d", "0.0.0.0:%d", true},
    };
    auto& registry = Registry::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        registry.resetForTesting();
        test::NamedPortHolder other(busy, 1, true, std::nullopt, c.held);
        ASSERT_TRUE(other.holding());
        runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
        runBlocking(registry.ChangeSetting(start, kPortCount, c.before));
        ASSERT_FALSE(registry.holdsWhereTheFormatNames(busy));
        waitForUnheldPortsToldForTesting();

        HeldLookUps lookUps;
        auto forwarding = std::async(std::launch::async, [&] {
            if (c.list) return runBlocking(CreateListLocal("k", {}, 1, busy)).error;
            return test::wireTextOf(runBlocking(SyncCreateLocalProxy(busy, proxy(0).id, "VN", "")));
        });
        ASSERT_TRUE(test::eventually([&] { return lookUps.begun(); }));
        auto changing = std::async(std::launch::async, [&] {
            return runBlocking(registry.ChangeSetting(start, kPortCount, c.changed));
        });
        EXPECT_EQ(changing.wait_for(3s), std::future_status::ready) << "the change waited for the look-up";
        lookUps.release();
        const std::string holder =
            "held by " + std::string(test::NamedPortHolder::kName) + " (pid " + std::to_string(other.pid()) + ")";
        const std::string outcome = forwarding.get();
        EXPECT_NE(outcome.find(holder), std::string::npos) << outcome;
        changing.get();
        EXPECT_EQ(Settings::instance().portRange().addressFormat, c.changed);
    }
}

}  // namespace
}  // namespace zantaro::core
