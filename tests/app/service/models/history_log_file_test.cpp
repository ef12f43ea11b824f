// The history screen's reading of a log file that the core's own history
// writer produced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "service/models/history_models.h"
#include "settings.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"
#include "utils/history_file.h"

namespace zantaro::models {
namespace {

struct Request {
    std::string url;
    int64_t statusCode;
    std::string body;
    bool json;
    std::vector<std::vector<std::string>> proxies;  // region, publicIp, city, ip, proxyId, id
    int64_t requestTime;
    std::optional<std::string> outcome;  // absent in the records of older cores
};

// A record of "/api/proxy" in the local API's format: compact JSON, keys in
// this order, "proxies" null when there are none, "outcome" last when there
// is one. The local API builds these itself; the test encodes them the same
// way.
std::string apiRecord(const Request& request) {
    nlohmann::ordered_json line;
    line["request"] = {{"url", request.url}, {"method", "GET"}};
    line["response"] = {
        {"status_code", request.statusCode},
        {"body", request.body},
        {"content_type", request.json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8"}};
    line["source"] = "manual";
    line["proxies"] = nullptr;
    for (const auto& p : request.proxies) {
        line["proxies"].push_back(
            {{"region", p[0]}, {"publicIp", p[1]}, {"city", p[2]}, {"ip", p[3]}, {"proxyId", p[4]}, {"id", p[5]}});
    }
    line["request_time"] = request.requestTime;
    if (request.outcome) line["outcome"] = *request.outcome;
    return line.dump();
}

class HistoryFromTheCore : public ::testing::Test {
protected:
    void SetUp() override {
        test::setEnvironment("TZ", "ICT-7");  // seven hours ahead of UTC, no daylight saving
        ::tzset();
        core::Settings::instance().resetForTesting();
        core::Settings::instance().dataFilePath.set(dir.file("CORESQ"));
        core::History::instance().resetForTesting();
    }
    void TearDown() override { core::History::instance().resetForTesting(); }

    test::TempDir dir;
};

TEST_F(HistoryFromTheCore, EveryRecordTheWriterLoggedBecomesARow) {
    auto& history = core::History::instance();
    history.initHistoryWirter();
    const std::vector<Request> requests{
        {"/api/proxy?num=2&country=US&t=2",
         200,
         R"({"error":false,"message":"Success","data":["127.0.0.1:60000","127.0.0.1:60001"]})",
         true,
         {{"TX", "9.9.9.1", "Austin", "5.6.7.1", "p1", "u1"}, {"CA", "9.9.9.2", "Fresno", "5.6.7.2", "p2", "u2"}},
         1700000000123,
         std::nullopt},
        {"/api/proxy?num=5", 400, "No proxy available", false, {}, 1700000030000, std::nullopt},
        {"/api/proxy?ports=60000-US,60001-JP,60002",
         200,
         "127.0.0.1:60000\n127.0.0.1:60001\n",
         false,
         {},
         1700000065000,
         "Bound 2 of 3; refused: 60002 (not free)"},
    };
    for (const auto& request : requests) history.writeLogHistory(apiRecord(request));

    auto log = decodeHistoryLog(test::TempDir::read(dir.file("zantaro_history.log")));
    EXPECT_TRUE(log.skipped.empty());
    ASSERT_EQ(log.rows.size(), 3u);

    const ProxyApiHistory& first = log.rows[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.url, "/api/proxy?num=2&country=US&t=2");
    EXPECT_EQ(first.state, 200);
    EXPECT_EQ(first.requestTime, "2023-11-15 05:13");
    ASSERT_TRUE(first.proxies);
    ASSERT_EQ(first.proxies->size(), 2u);
    const ProxyHistoryDetail& detail = (*first.proxies)[1];
    EXPECT_EQ(detail.region, "CA");
    EXPECT_EQ(detail.publicIp, "9.9.9.2");
    EXPECT_EQ(detail.city, "Fresno");
    EXPECT_EQ(detail.ip, "5.6.7.2");
    EXPECT_EQ(detail.proxyId, "p2");
    EXPECT_EQ(detail.id, "u2");

    EXPECT_EQ(log.rows[1].state, 400);
    EXPECT_FALSE(log.rows[1].proxies);
    EXPECT_EQ(log.rows[2].url, "/api/proxy?ports=60000-US,60001-JP,60002");
    EXPECT_EQ(log.rows[2].requestTime, "2023-11-15 05:14");
    // Records with and without what the request did read alike.
    EXPECT_FALSE(log.rows[0].outcome);
    EXPECT_FALSE(log.rows[1].outcome);
    EXPECT_EQ(log.rows[2].outcome, "Bound 2 of 3; refused: 60002 (not free)");
}

}  // namespace
}  // namespace zantaro::models
