// The service's REST routes as the core calls them: reply shapes for good
// requests, envelope errors for bad ones, filters over the seeded catalogue,
// the request log and scripted REST faults.
#include "testbed/rest/service_routes.h"
#include "testbed/wire/form.h"

#include "testbed_fixture.h"

#include <chrono>

namespace zantaro::testbed {
namespace {

using testing::httpRequest;
using testing::serviceHeaders;

class RestService : public testing::TestbedFixture {
protected:
    testing::HttpReply post(const std::string& path, const std::string& form,
                            const std::map<std::string, std::string>& headers = serviceHeaders()) {
        return httpRequest(testbed.restPort(), "POST", path, headers, form);
    }
    testing::HttpReply get(const std::string& target,
                           const std::map<std::string, std::string>& headers = serviceHeaders()) {
        return httpRequest(testbed.restPort(), "GET", target, headers);
    }
};

std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

void expectFailure(const testing::HttpReply& reply, int status, const std::string& message) {
    EXPECT_EQ(reply.status, status);
    auto body = reply.json();
    EXPECT_EQ(body["success"], false);
    EXPECT_EQ(body["message"], message);
    EXPECT_TRUE(body["result"].is_null());
}

TEST_F(RestService, RequestConnectAnswersTheProxyAndItsUpstreamServer) {
    auto reply = post(paths::RequestConnect, "clientCountryCode=VN&plan=&proxyId=1001");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json");
    auto body = reply.json();
    EXPECT_EQ(body["success"], true);
    EXPECT_TRUE(body["message"].is_string());
    const auto& proxy = body["result"]["proxy"];
    const auto& server = body["result"]["server"];
    EXPECT_EQ(keysOf(proxy), (std::vector<std::string>{"countryCode", "countryName", "state", "city", "zipCode", "id",
                                                       "ip", "isp", "_id"}));
    EXPECT_EQ(keysOf(server), (std::vector<std::string>{"region", "ip", "username", "password", "httpPort", "socksPort",
                                                        "proxyId", "id", "isOnline"}));
    for (const auto& [key, value] : proxy.items()) EXPECT_TRUE(value.is_string()) << key;
    const auto& seeded = *testbed.catalogue().proxyById("1001");
    EXPECT_EQ(proxy["id"], "1001");
    EXPECT_EQ(proxy["_id"], seeded.objectId);
    EXPECT_EQ(proxy["ip"], seeded.ip);
    EXPECT_EQ(server["ip"], "127.0.0.1");
    EXPECT_EQ(server["httpPort"], testbed.upstream(seeded.upstream).port());
    EXPECT_EQ(server["socksPort"], testbed.upstream(seeded.upstream).port());
    EXPECT_EQ(server["username"], seeded.username);
    EXPECT_EQ(server["password"], seeded.password);
    EXPECT_EQ(server["proxyId"], "1001");
    EXPECT_TRUE(server["isOnline"].is_boolean());

    auto byRecordId = post(paths::RequestConnect, "proxyId=" + seeded.objectId + "&plan=2&clientCountryCode=US");
    EXPECT_EQ(byRecordId.json()["result"]["proxy"]["id"], "1001");
}

TEST_F(RestService, EveryRouteRefusesAMissingOrWrongTokenAndMissingDeviceInformation) {
    struct Case {
        std::map<std::string, std::string> headers;
        int status;
        std::string message;
    };
    std::vector<Case> cases{
        {{{"deviceInfo", "d"}}, 401, "Unauthorized"},
        {{{"Authorization", "Bearer nobody"}, {"deviceInfo", "d"}}, 401, "Unauthorized"},
        {{{"Authorization", "Bearer "}, {"deviceInfo", "d"}}, 401, "Unauthorized"},
        {{{"Authorization", "tb-demo-access-token"}, {"deviceInfo", "d"}}, 401, "Unauthorized"},
        {{{"Authorization", "Bearer tb-demo-access-token"}}, 400, "Missing device information"},
    };
    std::vector<std::pair<std::string, std::string>> routes{
        {"POST", paths::RequestConnect}, {"POST", paths::RequestMultipleConnect},
        {"GET", paths::ListToday},       {"GET", paths::ListFavorite},
        {"GET", paths::GetConfig},       {"POST", paths::UpdateMetrics},
    };
    // The application asks for the Today and favourite lists without the
    // device header; only the core's own routes insist on it.
    auto listRoute = [](const std::string& path) { return path == paths::ListToday || path == paths::ListFavorite; };
    for (const auto& [method, path] : routes) {
        for (const auto& c : cases) {
            auto reply = httpRequest(testbed.restPort(), method, path, c.headers, "proxyId=1001");
            SCOPED_TRACE(method + " " + path);
            if (c.status == 400 && listRoute(path)) {
                EXPECT_EQ(reply.status, 200);
            } else {
                expectFailure(reply, c.status, c.message);
            }
        }
    }
    // The header name's letter case does not matter, as in HTTP.
    EXPECT_EQ(get(paths::GetConfig, {{"authorization", "Bearer tb-demo-access-token"}, {"Deviceinfo", "x"}}).status,
              200);
}

TEST_F(RestService, RequestConnectRefusesBadRequestsAsTheServiceDoes) {
    expectFailure(post(paths::RequestConnect, "clientCountryCode=VN&plan=&proxyId="), 400, "proxyId is required");
    expectFailure(post(paths::RequestConnect, "proxyId=999999"), 404, "Proxy not found");
    expectFailure(post(paths::RequestConnect, "proxyId=1001&plan=gold"), 400, "Invalid plan");
    expectFailure(post(paths::RequestConnect, "proxyId=1001", serviceHeaders("tb-broke-access-token")), 400,
                  "Insufficient Balance");
}

TEST_F(RestService, RequestMultipleConnectAppliesFiltersAndNumber) {
    auto reply = post(paths::RequestMultipleConnect, "clientCountryCode=VN&countryCode=US&number=5");
    ASSERT_EQ(reply.status, 200);
    auto result = reply.json()["result"];
    ASSERT_EQ(result.size(), 5u);
    for (const auto& entry : result) {
        EXPECT_EQ(entry["proxy"]["countryCode"], "US");
        EXPECT_EQ(entry["server"]["isOnline"], true);
        EXPECT_EQ(entry["server"]["ip"], "127.0.0.1");
    }
    EXPECT_EQ(post(paths::RequestMultipleConnect, "countryCode=US").json()["result"].size(), 1u);

    const auto& sample = testbed.catalogue().proxies()[10];
    auto form = wire::encodeForm(
        {{"countryCode", sample.countryCode}, {"state", sample.state}, {"city", sample.city}, {"number", "100"}});
    auto narrow = post(paths::RequestMultipleConnect, form).json()["result"];
    ASSERT_FALSE(narrow.empty());
    for (const auto& entry : narrow) {
        EXPECT_EQ(entry["proxy"]["city"], sample.city);
        EXPECT_EQ(entry["proxy"]["state"], sample.state);
    }
    auto byPlan = post(paths::RequestMultipleConnect, "plan=3&number=100").json()["result"];
    for (const auto& entry : byPlan) {
        EXPECT_EQ(testbed.catalogue().proxyById(entry["proxy"]["id"].get<std::string>())->plan, 3);
    }
    EXPECT_LE(post(paths::RequestMultipleConnect, "number=1000").json()["result"].size(), 100u);
    EXPECT_TRUE(post(paths::RequestMultipleConnect, "countryCode=ZZ&number=3").json()["result"].empty());
    expectFailure(post(paths::RequestMultipleConnect, "number=many"), 400, "Invalid number");
    expectFailure(post(paths::RequestMultipleConnect, "number=2", serviceHeaders("tb-broke-access-token")), 400,
                  "Insufficient Balance");
}

TEST_F(RestService, TodayAndFavouriteListsAreTheAccountsOwn) {
    const auto& demo = testbed.demoAccount();
    auto today = get(std::string(paths::ListToday)).json()["result"];
    ASSERT_EQ(today.size(), demo.today.size());
    for (size_t i = 0; i < today.size(); ++i) {
        const auto& seeded = testbed.catalogue().proxies()[demo.today[i]];
        EXPECT_EQ(today[i]["id"], seeded.id);
        for (const char* key : {"id", "isp", "ip", "zipCode", "city", "state", "countryName", "countryCode"}) {
            EXPECT_TRUE(today[i][key].is_string()) << key;
        }
    }
    // The demo account's first entry was issued a moment ago, so its refund
    // can be tried; the others are old.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(today[0]["createdAt"].get<int64_t>(), now - 30);
    EXPECT_LE(today[0]["createdAt"].get<int64_t>(), now);
    for (size_t i = 1; i < today.size(); ++i) EXPECT_LT(today[i]["createdAt"].get<int64_t>(), now - 3600);

    auto limited = get(std::string(paths::ListToday) + "?isOnline=1&limit=5").json()["result"];
    ASSERT_EQ(limited.size(), 5u);
    for (const auto& entry : limited) EXPECT_EQ(entry["isOnline"], true);

    auto favourites = get(std::string(paths::ListFavorite)).json()["result"];
    ASSERT_EQ(favourites.size(), demo.favourites.size());
    size_t notes = 0;
    for (const auto& entry : favourites) {
        EXPECT_EQ(entry["isFavorite"], true);
        notes += entry.contains("note");
    }
    EXPECT_EQ(notes, demo.notes.size());

    const auto& first = testbed.catalogue().proxies()[demo.today[0]];
    auto query = wire::encodeForm({{"countryCode", first.countryCode}, {"city", first.city}});
    auto filtered = get(std::string(paths::ListToday) + "?" + query).json()["result"];
    ASSERT_FALSE(filtered.empty());
    for (const auto& entry : filtered) EXPECT_EQ(entry["city"], first.city);
    expectFailure(get(std::string(paths::ListToday) + "?limit=-1"), 400, "Invalid limit");
    EXPECT_TRUE(get(paths::ListToday, serviceHeaders("tb-empty-access-token")).json()["result"].empty());
}

TEST_F(RestService, ConfigurationIsScriptable) {
    auto config = get(paths::GetConfig).json()["result"];
    EXPECT_EQ(keysOf(config), (std::vector<std::string>{"defaultProtocol", "quicPort", "numPort", "enableAutoRouting",
                                                        "disable_sw_socks5"}));
    EXPECT_EQ(config["disable_sw_socks5"], false);
    testbed.service().mergeConfig({{"defaultProtocol", "smux"}, {"disable_sw_socks5", true}});
    config = get(paths::GetConfig).json()["result"];
    EXPECT_EQ(config["defaultProtocol"], "smux");
    EXPECT_EQ(config["disable_sw_socks5"], true);
    testbed.clearFaults();
    EXPECT_EQ(get(paths::GetConfig).json()["result"]["defaultProtocol"], "quic");
}

TEST_F(RestService, TrafficReportsAreKept) {
    std::string report = R"([
 {
  "info": {
   "country_code": "US",
   "public_ip": "192.0.2.1",
   "server_ip": "socks5://127.0.0.1:1"
  },
  "metric": {
   "download": 10,
   "upload": 20,
   "stream": 1,
   "bw_up": 0,
   "bw_down": 0
  },
  "proxy_id": "1001",
  "report_time": 1700000000000,
  "session": 1700000000000,
  "uuid": "0b5a3f9e-7f7c-4c55-9f43-1f0f4cf0a001"
 }
])";
    auto reply = post(paths::UpdateMetrics, report);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["success"], true);
    auto reports = testbed.service().metricReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["metric"]["upload"], 20);
    expectFailure(post(paths::UpdateMetrics, "not json"), 400, "Invalid metrics");
    expectFailure(post(paths::UpdateMetrics, R"({"a":1})"), 400, "Invalid metrics");
}

TEST_F(RestService, UnknownRoutesAndWrongMethodsGetNotFound) {
    expectFailure(get("/app/module_px/v1/nothing"), 404, "Cannot GET /app/module_px/v1/nothing");
    expectFailure(get(paths::RequestConnect), 404, std::string("Cannot GET ") + paths::RequestConnect);
}

TEST_F(RestService, EveryServiceRequestIsLoggedAsItArrived) {
    post(paths::RequestConnect, "clientCountryCode=VN&plan=&proxyId=1001");
    get(std::string(paths::ListToday) + "?limit=3");
    httpRequest(testbed.restPort(), "GET", "/_testbed/info");
    auto logged = testbed.requestLog().all();
    ASSERT_EQ(logged.size(), 2u) << "control routes are not the service's";
    EXPECT_EQ(logged[0].method, "POST");
    EXPECT_EQ(logged[0].path, paths::RequestConnect);
    EXPECT_EQ(logged[0].body, "clientCountryCode=VN&plan=&proxyId=1001");
    EXPECT_EQ(logged[0].header("authorization"), "Bearer tb-demo-access-token");
    EXPECT_EQ(logged[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(logged[0].header("deviceInfo").empty());
    EXPECT_EQ(logged[1].method, "GET");
    EXPECT_EQ(logged[1].query, "limit=3");
    EXPECT_EQ(testbed.requestLog().forPath(paths::ListToday).size(), 1u);
}

TEST_F(RestService, ScriptedFailuresReplaceTheAnswer) {
    testbed.faults().addRestRule({.path = paths::RequestConnect, .times = 1, .status = 500, .message = "busy"});
    expectFailure(post(paths::RequestConnect, "proxyId=1001"), 500, "busy");
    EXPECT_EQ(post(paths::RequestConnect, "proxyId=1001").status, 200) << "the rule was for one request";

    RestRule page;
    page.kind = RestRule::Kind::RawBody;
    page.status = 502;
    page.body = "<html>Bad Gateway</html>";
    page.times = 1;
    testbed.faults().addRestRule(page);
    auto html = get(paths::GetConfig);
    EXPECT_EQ(html.status, 502);
    EXPECT_EQ(html.contentType, "text/html");
    EXPECT_EQ(html.body, "<html>Bad Gateway</html>");

    RestRule otherPath;
    otherPath.path = paths::ListFavorite;
    testbed.faults().addRestRule(otherPath);
    EXPECT_EQ(get(paths::ListToday).status, 200);
    EXPECT_EQ(get(paths::ListFavorite).status, 500);
}

TEST_F(RestService, ScriptedDelaysAndHangsHoldTheAnswerBack) {
    RestRule slow;
    slow.kind = RestRule::Kind::Normal;
    slow.delay = std::chrono::milliseconds(300);
    slow.times = 1;
    testbed.faults().addRestRule(slow);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get(paths::GetConfig).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    RestRule hang;
    hang.kind = RestRule::Kind::Hang;
    hang.times = 1;
    testbed.faults().addRestRule(hang);
    EXPECT_EQ(
        httpRequest(testbed.restPort(), "GET", paths::GetConfig, serviceHeaders(), "", std::chrono::milliseconds(300))
            .status,
        0);
    EXPECT_EQ(get(paths::GetConfig).status, 200) << "a hung request holds only its own connection";
}

}  // namespace
}  // namespace zantaro::testbed
