// The control API under "/_testbed/": what scripts use to read and script the testbed.
#include "testbed/rest/service_routes.h"

#include "testbed_fixture.h"

namespace zantaro::testbed {
namespace {

using testing::httpRequest;

class RestControl : public testing::TestbedFixture {
protected:
    nlohmann::json control(const std::string& method, const std::string& target, const std::string& body = {},
                           int expectedStatus = 200) {
        auto reply = httpRequest(testbed.restPort(), method, target, {{"Content-Type", "application/json"}}, body);
        EXPECT_EQ(reply.status, expectedStatus) << method << " " << target << ": " << reply.body;
        return reply.json();
    }
};

TEST_F(RestControl, InfoNamesEveryAddressAndTheDemoAccount) {
    auto info = control("GET", "/_testbed/info");
    EXPECT_EQ(info["restBaseUrl"], testbed.restBaseUrl());
    ASSERT_EQ(info["upstreams"].size(), 3u);
    EXPECT_EQ(info["upstreams"][1]["port"], testbed.upstream(1).port());
    EXPECT_EQ(info["destinations"]["echo.testbed"], "127.0.0.1:" + std::to_string(testbed.echoEndpoint().port()));
    EXPECT_EQ(info["connectivityTest"], "www.google.com:443");
    EXPECT_EQ(info["demoAccount"]["accessToken"], testbed.demoAccount().accessToken);
}

TEST_F(RestControl, FaultsAreScriptedAndCleared) {
    control("POST", "/_testbed/faults/connect", R"({"upstream": 1, "host": "echo.testbed", "rep": 9, "times": 2})");
    auto rule = testbed.faults().takeConnectRule(1, "echo.testbed", Transport::Quic);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->rep, 9);
    EXPECT_FALSE(testbed.faults().takeConnectRule(0, "echo.testbed", Transport::Quic));

    auto changed = control("POST", "/_testbed/faults/upstream",
                           R"({"upstream": 2, "silent": true, "maxStreams": 4,
                               "refusal": {"kind": "resetStreams", "code": 105}, "greetingReplyHex": "05ff"})");
    EXPECT_EQ(changed["upstreams"][0]["maxStreams"], 4);
    auto faults = testbed.upstream(2).faults();
    EXPECT_TRUE(faults.silent);
    EXPECT_EQ(faults.maxStreams, 4u);
    EXPECT_EQ(faults.refusal.kind, LoginRefusal::Kind::ResetStreams);
    EXPECT_EQ(faults.refusal.code, 105u);
    EXPECT_EQ(faults.greetingReply, std::string("\x05\xff", 2));
    EXPECT_FALSE(testbed.upstream(0).faults().silent);
    auto read = control("GET", "/_testbed/faults/upstream?upstream=2");
    EXPECT_EQ(read["upstreams"][0]["greetingReplyHex"], "05ff");

    control("POST", "/_testbed/faults/rest", R"({"path": "/app/module_setting/v1/configs/get-config",
                                                 "status": 503, "message": "maintenance"})");
    auto refused = httpRequest(testbed.restPort(), "GET", paths::GetConfig, testing::serviceHeaders());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.json()["message"], "maintenance");

    control("POST", "/_testbed/faults/clear");
    EXPECT_FALSE(testbed.upstream(2).faults().silent);
    EXPECT_EQ(httpRequest(testbed.restPort(), "GET", paths::GetConfig, testing::serviceHeaders()).status, 200);
}

TEST_F(RestControl, BadControlInputGetsAClearRefusal) {
    struct Case {
        const char* target;
        const char* body;
    };
    std::vector<Case> cases{
        {"/_testbed/faults/connect", "not json"},
        {"/_testbed/faults/connect", R"({"rep": 300})"},
        {"/_testbed/faults/connect", R"({"transport": "carrier pigeon"})"},
        {"/_testbed/faults/connect", R"({"upstream": 9})"},
        {"/_testbed/faults/upstream", R"({"upstream": 9, "silent": true})"},
        {"/_testbed/faults/upstream", R"({"silent": "yes"})"},
        {"/_testbed/faults/upstream", R"({"greetingReplyHex": "zz"})"},
        {"/_testbed/faults/rest", R"({"kind": "explode"})"},
        {"/_testbed/actions/close-connections", R"({"code": "x"})"},
        {"/_testbed/config", "[1,2]"},
    };
    for (const auto& c : cases) {
        auto reply = control("POST", c.target, c.body, 400);
        EXPECT_EQ(reply["ok"], false) << c.target << " " << c.body;
        EXPECT_TRUE(reply["error"].is_string());
    }
}

TEST_F(RestControl, CountersLogsConfigurationAndProxiesAreReadable) {
    auto counters = control("GET", "/_testbed/counters");
    EXPECT_EQ(counters["total"]["handshakes"], 0);
    EXPECT_EQ(counters["upstreams"].size(), 3u);
    control("POST", "/_testbed/counters/reset");

    httpRequest(testbed.restPort(), "POST", paths::RequestConnect, testing::serviceHeaders(), "proxyId=1001");
    auto requests = control("GET", "/_testbed/requests")["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], paths::RequestConnect);
    EXPECT_EQ(requests[0]["body"], "proxyId=1001");
    control("POST", "/_testbed/requests/clear");
    EXPECT_TRUE(control("GET", "/_testbed/requests")["requests"].empty());

    auto config = control("POST", "/_testbed/config", R"({"disable_sw_socks5": true})");
    EXPECT_EQ(config["config"]["disable_sw_socks5"], true);
    EXPECT_EQ(testbed.service().config()["disable_sw_socks5"], true);

    auto proxies = control("GET", "/_testbed/proxies?upstream=1&online=1")["proxies"];
    ASSERT_FALSE(proxies.empty());
    for (const auto& proxy : proxies) {
        EXPECT_EQ(proxy["upstream"], 1);
        EXPECT_EQ(proxy["online"], true);
    }
    EXPECT_EQ(proxies[0]["id"], testbed.proxyOnUpstream(1).id);

    control("POST", "/_testbed/logins", R"({"upstream": 0, "username": "script", "password": "pw"})");
    EXPECT_TRUE(control("GET", "/_testbed/metrics")["reports"].empty());
}

}  // namespace
}  // namespace zantaro::testbed

namespace zantaro::testbed {
namespace {

TEST(TestbedOptions, ServesOnLoopbackOnly) {
    for (const char* address : {"0.0.0.0", "192.0.2.1", "not an address"}) {
        Options options;
        options.address = address;
        Testbed testbed(options);
        EXPECT_THROW(testbed.start(), std::invalid_argument) << address;
    }
}

}  // namespace
}  // namespace zantaro::testbed
