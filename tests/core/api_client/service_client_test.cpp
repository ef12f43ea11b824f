/*
 * Tests the service client against a scripted loopback HTTP server: how requests are encoded and
 * which headers they carry, how JSON replies map into records, and how refusals, unusable bodies,
 * dead ports and slow replies become error texts. Each test scripts a reply for a path with
 * `server.on`, runs one request to completion with `runBlocking`, then checks both the result and
 * the requests the server recorded. The fixture resets the process-wide Settings and points its
 * base URL at that test's server, so no test sees another's token or address. Later fixtures add
 * proxy variables to the environment, and traffic reports batched against a test clock.
 */
#include "api_client/service_client.h"

#include "api_client/form_encoding.h"
#include "api_client/http_client.h"
#include "api_client/metrics_report.h"
#include "runtime.h"
#include "settings.h"
#include "support/process_environment.h"
#include "support/scripted_http_server.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace zantaro::core::api {
namespace {

using test::ScriptedHttpServer;
using namespace std::chrono_literals;

class ServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::instance().resetForTesting();
        Settings::instance().serviceBaseUrl.set(server.baseUrl());
        Settings::instance().accessToken.set("access-1");
        Settings::instance().deviceInfo.set(R"({"id":"dev"})");
    }

    // Constructed before SetUp runs, so its base URL is known when Settings is pointed at it.
    ScriptedHttpServer server;
};

// The server object repeats `proxyId` and `id` as "ignored"; the test expects ProxyId "42" and Id
// "entry-42", so both are taken from the proxy object's `id` and `_id`.
const char* kConnectReply = R"({"success":true,"message":"ok","result":{
    "proxy":{"countryCode":"US","countryName":"United States","state":"TX","city":"Dallas","zipCode":"75001",
             "id":"42","ip":"203.0.113.7","isp":"Comcast","_id":"entry-42"},
    "server":{"region":"us","ip":"10.0.0.9","username":"u42","password":"p42","httpPort":8080,"socksPort":1080,
              "proxyId":"ignored","id":"ignored","isOnline":true}}})";

TEST_F(ServiceClientTest, RequestProxySendsTheFormAndHeadersAndMapsTheReply) {
    server.on("/app/module_px/v1/requestConnect", {200, kConnectReply});
    auto result = runBlocking(RequestProxy({"VN", "42", ""}));
    ASSERT_TRUE(result) << result.error();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // Form keys come out sorted, and an empty plan is still sent as `plan=` with nothing after it.
    EXPECT_EQ(requests[0].body, "clientCountryCode=VN&plan=&proxyId=42");
    // The recorded header names are lower case, whatever case the client wrote.
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer access-1");
    EXPECT_EQ(requests[0].headers.at("deviceinfo"), R"({"id":"dev"})");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");

    const auto& s = *result;
    EXPECT_EQ(s.Ip, "10.0.0.9");
    EXPECT_EQ(s.Username, "u42");
    EXPECT_EQ(s.Password, "p42");
    EXPECT_EQ(s.HttpPort, 8080);
    EXPECT_EQ(s.SocksPort, 1080);
    EXPECT_TRUE(s.IsOnline);
    EXPECT_EQ(s.ProxyId, "42");
    EXPECT_EQ(s.Id, "entry-42");
    EXPECT_EQ(s.PublicIp, "203.0.113.7");
    EXPECT_EQ(s.City, "Dallas");
    EXPECT_EQ(s.CountryCode, "US");
}

// With the proxy's `id` empty, ProxyId falls back to `_id`, so both fields end up "abc".
TEST_F(ServiceClientTest, ProxyIdFallsBackToTheEntryId) {
    server.on("/app/module_px/v1/requestConnect",
              {200, R"({"success":true,"result":{"proxy":{"id":"","_id":"abc"},"server":{}}})"});
    auto result = runBlocking(RequestProxy({"VN", "x", ""}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ProxyId, "abc");
    EXPECT_EQ(result->Id, "abc");
}

TEST_F(ServiceClientTest, RefusalsAndBadRepliesBecomeErrorTexts) {
    // A refusal's text joins the HTTP status and the reply's message, e.g. 400 with "Insufficient
    // Balance" gives "status:400|message:Insufficient Balance". A 200 with no `success` member is
    // refused too. Bodies that are not a usable object of the right shape only need to fail.
    struct Case {
        const char* name;
        ScriptedHttpServer::Reply reply;
        std::string expected;  // exact text, or empty to accept any error
    } cases[] = {
        {"refused with status", {500, R"({"success":false,"message":"busy"})"}, "status:500|message:busy"},
        {"insufficient balance",
         {400, R"({"success":false,"message":"Insufficient Balance"})"},
         "status:400|message:Insufficient Balance"},
        {"success missing", {200, R"({"message":"?"})"}, "status:200|message:?"},
        {"html error page", {502, "<html>bad gateway</html>", "text/html"}, ""},
        {"empty body", {200, ""}, ""},
        {"wrong member type", {200, R"({"success":true,"result":{"server":{"httpPort":"8080"}}})"}, ""},
        {"result of another shape", {200, R"({"success":true,"result":[1,2]})"}, ""},
    };
    // Each pass scripts the path again with that case's reply before sending.
    for (const auto& c : cases) {
        server.on("/app/module_px/v1/requestConnect", c.reply);
        auto result = runBlocking(RequestProxy({"VN", "1", ""}));
        EXPECT_FALSE(result) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(result.error(), c.expected) << c.name;
        }
    }
}

// A null result is a success with default fields, unlike a result that is an array, which fails.
TEST_F(ServiceClientTest, MissingResultGivesAnEmptyRecord) {
    server.on("/app/module_px/v1/requestConnect", {200, R"({"success":true,"result":null})"});
    auto result = runBlocking(RequestProxy({"VN", "1", ""}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Ip, "");
    EXPECT_EQ(result->SocksPort, 0);
}

// A refusal still hands back the records it carried, in `error().listed`. Unset filters are left
// out of the form, and Limit travels as `number`, giving
// clientCountryCode=VN&countryCode=US&number=5.
TEST_F(ServiceClientTest, RequestListProxyLeavesOutEmptyFiltersAndKeepsTheListOnRefusal) {
    server.on("/app/module_px/v1/requestMultipleConnect",
              {400, R"({"success":false,"message":"no stock","result":[{"proxy":{"id":"1"},"server":{"ip":"a"}}]})"});
    ProxyRequestParams params;
    params.ClientCountryCode = "VN";
    params.CountryCode = "US";
    params.Limit = 5;
    auto result = runBlocking(RequestListProxy(params));
    EXPECT_EQ(server.requests().at(0).body, "clientCountryCode=VN&countryCode=US&number=5");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "status:400|message:no stock");
    ASSERT_EQ(result.error().listed.size(), 1u);
    EXPECT_EQ(result.error().listed[0].ProxyId, "1");
}

// Mode 0 asks the today list and mode 3 the favourite list, both as GET with the filters in the
// query string. A space becomes `+`, and an empty filter adds no `?` at all. The content-type
// header is sent even on GET, and a null result gives an empty list.
TEST_F(ServiceClientTest, TodayAndFavouriteListsByMode) {
    const char* list = R"({"success":true,"result":[{"id":"7","isp":"ISP","ip":"1.2.3.4","zipCode":"1",
        "city":"Hanoi","state":"HN","countryName":"Vietnam","countryCode":"VN"}]})";
    server.on("/app/module_px/v1/listTodayByAccount", {200, list});
    server.on("/app/module_px/v1/listFavoriteByAccount", {200, R"({"success":true,"result":null})"});

    FilterToday filter;
    filter.City = "Ho Chi Minh";
    filter.IsOnline = "1";
    filter.Limit = 3;
    auto today = runBlocking(RequestTodayList(0, filter));
    ASSERT_TRUE(today) << today.error();
    ASSERT_EQ(today->size(), 1u);
    EXPECT_EQ((*today)[0].City, "Hanoi");
    EXPECT_EQ((*today)[0].ISP, "ISP");

    auto favourites = runBlocking(RequestTodayList(3, {}));
    ASSERT_TRUE(favourites);
    EXPECT_TRUE(favourites->empty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/app/module_px/v1/listTodayByAccount?city=Ho+Chi+Minh&isOnline=1&limit=3");
    EXPECT_EQ(requests[1].target, "/app/module_px/v1/listFavoriteByAccount");
    EXPECT_EQ(requests[1].headers.at("content-type"), "application/x-www-form-urlencoded");
}

// Members the record does not know, such as `other`, are ignored, and `disable_sw_socks5` maps to
// DisableSocks5.
TEST_F(ServiceClientTest, GetSettingReadsTheConfiguration) {
    server.on("/app/module_setting/v1/configs/get-config",
              {200, R"({"success":true,"result":{"defaultProtocol":"smux","quicPort":443,"numPort":2,
                        "enableAutoRouting":1,"disable_sw_socks5":true,"other":{"x":1}}})"});
    auto result = runBlocking(GetSetting());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->DefaultProtocol, "smux");
    EXPECT_EQ(result->QuicPort, 443);
    EXPECT_TRUE(result->DisableSocks5);
}

// An empty token still sends the authorization header, and an empty device info sends an empty
// header rather than none.
TEST_F(ServiceClientTest, EmptyCredentialsAreSentEmpty) {
    Settings::instance().accessToken.set("");
    Settings::instance().deviceInfo.set("");
    server.on("/app/module_setting/v1/configs/get-config", {200, R"({"success":true})"});
    runBlocking(GetSetting());
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.headers.at("authorization"), "Bearer");  // the trailing space is not kept by HTTP
    EXPECT_EQ(request.headers.at("deviceinfo"), "");
}

// CR and LF are dropped from the credentials and the rest is kept, so the injected text stays
// inside the header's value and no `x-injected` header reaches the server.
TEST_F(ServiceClientTest, LineBreaksInCredentialsNeverStartAHeader) {
    Settings::instance().accessToken.set("access-1\r\nX-Injected: token");
    Settings::instance().deviceInfo.set("{\"id\":\"dev\"}\nX-Injected: device");
    server.on("/app/module_setting/v1/configs/get-config", {200, R"({"success":true})"});
    runBlocking(GetSetting());
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.headers.count("x-injected"), 0u);
    EXPECT_EQ(request.headers.at("authorization"), "Bearer access-1X-Injected: token");
    EXPECT_EQ(request.headers.at("deviceinfo"), R"({"id":"dev"}X-Injected: device)");
}

// Proxies named in the environment, set before the test's server and
// curl's workers start their threads.
struct ProxiesInTheEnvironment {
    ProxiesInTheEnvironment() {
        test::setEnvironment("http_proxy", "http://127.0.0.1:9");
        test::setEnvironment("HTTP_PROXY", "http://127.0.0.1:9");
        test::setEnvironment("ALL_PROXY", "socks5://127.0.0.1:9");
    }
};

// Base classes are built in declaration order, so the environment is set before ServiceClientTest
// builds its server.
class ServiceClientBesideProxies : public ProxiesInTheEnvironment, public ServiceClientTest {};

// Through any of those proxies the request would go to port 9 on loopback, so one recorded request
// shows they were bypassed.
TEST_F(ServiceClientBesideProxies, NeverGoesThroughAProxyOfTheEnvironment) {
    server.on("/app/module_setting/v1/configs/get-config", {200, R"({"success":true})"});
    auto result = runBlocking(GetSetting());
    EXPECT_TRUE(result) << result.error();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ServiceClientTest, TransportFailuresAndTimeoutsAreErrors) {
    {
        // The inner scope destroys this server at once, leaving a base URL whose port has no
        // listener.
        ScriptedHttpServer gone;
        Settings::instance().serviceBaseUrl.set(gone.baseUrl() + "/unused");
    }
    // The port of a server that no longer runs: connection refused.
    auto refused = runBlocking(GetSetting());
    EXPECT_FALSE(refused);

    // The scripted reply below waits 2 s, longer than either timeout set here, so the request must
    // fail with a "timed out" text.
    HttpClient::instance().setTimeoutsForTesting(1000ms, 300ms);
    Settings::instance().serviceBaseUrl.set(server.baseUrl());
    server.on("/app/module_setting/v1/configs/get-config", {200, R"({"success":true})", "application/json", 2s});
    auto slow = runBlocking(GetSetting());
    EXPECT_FALSE(slow);
    EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
}

TEST(FormEncoding, EscapesAsAUrlQueryWithSortedKeys) {
    // Keys are sorted and spaces become `+`. Reserved characters are percent-escaped, é as its
    // UTF-8 bytes %C3%A9, and an empty value is kept as `c=`. Unreserved characters pass through
    // unchanged, and a filter with nothing set encodes to "".
    EXPECT_EQ(encodeForm({{"b", "x y"}, {"a", "&=?/+é"}, {"c", ""}}), "a=%26%3D%3F%2F%2B%C3%A9&b=x+y&c=");
    EXPECT_EQ(queryEscape("AZaz09-_.~"), "AZaz09-_.~");
    FilterToday empty;
    EXPECT_EQ(encode(empty), "");
}

// Traffic reports: batching by count and by the 2-second rule.
class MetricsReportTest : public ServiceClientTest {
protected:
    // Report batching keeps state across calls, so it and the test clock are reset before every
    // test. The metrics path is scripted to accept every batch.
    void SetUp() override {
        ServiceClientTest::SetUp();
        resetReportsForTesting();
        clock::resetForTesting();
        server.on("/app/module_px/v1/updateMetrics", {200, R"({"success":true})"});
    }
    void TearDown() override { clock::resetForTesting(); }

    // Reports go out on background tasks, so the test waits briefly before reading what arrived.
    std::vector<ScriptedHttpServer::Request> reportsAfterSettling() {
        std::this_thread::sleep_for(300ms);
        return server.requests();
    }

    // These fields reappear in the encoded entry: proxy_id "42", public_ip, country_code "US",
    // server_ip, uuid and session 1000.
    static ProxyInfo info(const std::string& uid) {
        return {"42", "203.0.113.7", "US", "socks5://10.0.0.9:1080", uid, 1000};
    }
};

// Trace: the first report is sent at once. At +1000 and +2000 ms the reports for uid-1 are held,
// the second replacing the first. At +4001 ms, more than 2000 ms after the last one, a report for
// uid-2 flushes a batch of two entries, uid-1 keeping download 9.
TEST_F(MetricsReportTest, FirstReportGoesOutAtOnceAndLaterOnesWaitForAPause) {
    TrackInfo({1, 2, 1, 0, 10, 20}, info("uid-1"));
    ASSERT_EQ(reportsAfterSettling().size(), 1u);

    clock::advanceForTesting(1000);
    TrackInfo({5, 0, 1, 0, 0, 0}, info("uid-1"));
    clock::advanceForTesting(1000);
    TrackInfo({9, 0, 2, 0, 0, 0}, info("uid-1"));  // replaces the one before, same forward
    EXPECT_EQ(reportsAfterSettling().size(), 1u);

    clock::advanceForTesting(2001);
    TrackInfo({11, 3, 2, 0, 0, 0}, info("uid-2"));
    auto sent = reportsAfterSettling();
    ASSERT_EQ(sent.size(), 2u);
    auto batch = nlohmann::json::parse(sent[1].body);
    ASSERT_EQ(batch.size(), 2u);  // one entry per forward
    for (const auto& entry : batch) {
        if (entry["uuid"] == "uid-1") {
            EXPECT_EQ(entry["metric"]["download"], 9);
        }
    }
}

// 101 reports spread over uid-0, uid-1 and uid-2 collapse to three entries, and passing a hundred
// reports flushes them with no pause. The lone first report makes the other batch of size 1.
TEST_F(MetricsReportTest, MoreThanAHundredReportsFlushWithoutAPause) {
    TrackInfo({}, info("first"));
    for (int i = 0; i < 101; ++i) TrackInfo({i, 0, 0, 0, 0, 0}, info("uid-" + std::to_string(i % 3)));
    auto sent = reportsAfterSettling();
    ASSERT_EQ(sent.size(), 2u);
    // The two batches travel on tasks of their own and may arrive in either order.
    std::set<size_t> sizes;
    for (const auto& request : sent) sizes.insert(nlohmann::json::parse(request.body).size());
    EXPECT_EQ(sizes, (std::set<size_t>{1, 3}));
}

TEST_F(MetricsReportTest, BatchIsIndentedWithSortedKeysAndTheMetricInFieldOrder) {
    // The metric fields in order are download, upload, stream, update_time, bw_up and bw_down, and
    // 1234 is report_time. Keys are sorted and indented by one space everywhere except inside
    // `metric`, which keeps field order.
    auto entry = makeReportEntry({10, 20, 2, 0, 5, 6}, info("u"), 1234);
    EXPECT_EQ(encodeReportBatch({entry}),
              "[\n {\n  \"info\": {\n   \"country_code\": \"US\",\n   \"public_ip\": \"203.0.113.7\",\n"
              "   \"server_ip\": \"socks5://10.0.0.9:1080\"\n  },\n  \"metric\": {\n   \"download\": 10,\n"
              "   \"upload\": 20,\n   \"stream\": 2,\n   \"bw_up\": 5,\n   \"bw_down\": 6\n  },\n"
              "  \"proxy_id\": \"42\",\n  \"report_time\": 1234,\n  \"session\": 1000,\n  \"uuid\": \"u\"\n }\n]");
    // `update_time` appears only when it is not zero, and then between stream and bw_up.
    auto withTime = makeReportEntry({0, 0, 0, 77, 0, 0}, info("u"), 1);
    EXPECT_EQ(withTime["metric"].dump(),
              R"({"download":0,"upload":0,"stream":0,"update_time":77,"bw_up":0,"bw_down":0})");
}

}  // namespace
}  // namespace zantaro::core::api
