// The local API's request history as the history screen reads it, and the API
// documentation resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/service/models/decode_cases.h"
#include "service/models/history_models.h"

#include "support/process_environment.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

// Local time is seven hours ahead of UTC, with no daylight saving, for the
// length of one test.
class FixedTimeZone : public ::testing::Test {
protected:
    // Any TZ already set is saved so TearDown can put it back. ICT-7 is a POSIX zone seven hours
    // east of UTC.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        setTimeZone("ICT-7");
    }
    // TZ is restored if it was set and unset otherwise. tzset then makes the C library reread the
    // zone, so later tests see the original.
    void TearDown() override {
        if (saved_) {
            test::setEnvironment("TZ", saved_->c_str());
        } else {
            test::unsetEnvironment("TZ");
        }
        tzset();
    }
    // This is also called within a test, as at the switch to UTC0, to change the zone mid-test.
    static void setTimeZone(const char* zone) {
        test::setEnvironment("TZ", zone);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// This line has every key the history writer puts in a record. The body is JSON text inside a
// string.
const char* const FullLine =
    R"({"request":{"url":"/api/proxy?num=1&t=2","method":"GET"},)"
    R"("response":{"status_code":200,"body":"{\"error\":false,\"message\":\"Success\",\"data\":[\"127.0.0.1:60000\"]}",)"
    R"("content_type":"application/json; charset=utf-8"},"source":"manual",)"
    R"("proxies":[{"region":"TX","publicIp":"9.9.9.9","city":"Austin","ip":"5.6.7.8","proxyId":"p1","id":"u1"}],)"
    R"("request_time":1700000000123})";

// The line decoder is lenient and strict by member. response.body is never read, null proxies and
// a non-text outcome are left out, and a bad proxy detail or unknown snake_case keys are skipped.
// A status_code or request_time of the wrong type, or a request that is no object, fails the whole
// line.
const DecodeCase LineCases[] = {
    {"EveryKey", FullLine,
     R"({"request":{"url":"/api/proxy?num=1&t=2","method":"GET"},"response":{"status_code":200,
         "content_type":"application/json; charset=utf-8"},"source":"manual",
         "proxies":[{"region":"TX","publicIp":"9.9.9.9","city":"Austin","ip":"5.6.7.8","proxyId":"p1","id":"u1"}],
         "request_time":1700000000123})"},
    {"NullProxies", R"({"proxies":null,"request_time":1})", R"({"request_time":1})"},
    {"BodyIsNotRead", R"({"response":{"body":{"not":"text"},"status_code":406}})",
     R"({"response":{"status_code":406}})"},
    {"StatusCodeAsText", R"({"response":{"status_code":"200"}})", fails()},
    {"RequestTimeAsText", R"({"request_time":"1700000000123"})", fails()},
    {"SnakeCaseDetailKeysNotRead", R"({"proxies":[{"public_ip":"1","proxy_id":"2"}]})", R"({"proxies":[{}]})"},
    {"BadDetailIsSkipped", R"({"proxies":[{"ip":1},{"ip":"1.1.1.1"}]})", R"({"proxies":[{"ip":"1.1.1.1"}]})"},
    {"RequestNotAnObject", R"({"request":"/api/proxy"})", fails()},
    // What the request did, which newer cores add last; older records lack it.
    {"Outcome", R"j({"request_time":1,"outcome":"Bound 1 of 2; refused: 60001 (not free)"})j",
     R"j({"request_time":1,"outcome":"Bound 1 of 2; refused: 60001 (not free)"})j"},
    {"OutcomeNotTextIsLeftOut", R"({"request_time":1,"outcome":{"refused":[60001]}})", R"({"request_time":1})"},
};
ZANTARO_DECODE_TABLE(HistoryLineDecoding, ApiProxyHistoryResult, LineCases);

// 1700000000123 ms is 2023-11-14 22:13:20 UTC, which is 05:13 the next day at UTC+7. Seconds and
// milliseconds are dropped from the text.
TEST_F(FixedTimeZone, RowShowsMethodUrlStatusProxiesAndTimeToTheMinute) {
    auto line = decodeJsonText<ApiProxyHistoryResult>(FullLine);
    ASSERT_TRUE(line);
    auto row = ProxyApiHistory::fromLine(*line);
    EXPECT_EQ(row.method, "GET");
    EXPECT_EQ(row.url, "/api/proxy?num=1&t=2");
    EXPECT_EQ(row.state, 200);
    EXPECT_EQ(row.requestTime, "2023-11-15 05:13");
    ASSERT_TRUE(row.proxies);
    ASSERT_EQ(row.proxies->size(), 1u);
    // fromLine copies the decoded detail, so the row's detail compares equal to the line's.
    EXPECT_EQ(row.proxies->front(), line->proxies->front());
    EXPECT_EQ(row.proxies->front().publicIp, "9.9.9.9");
    EXPECT_EQ(row.proxies->front().proxyId, "p1");
}

// 1700000059999 ms is 22:14:19.999 UTC, which is 05:14 at UTC+7. The minute is not rounded up.
TEST_F(FixedTimeZone, TimesWithinOneSecondGiveOneText) {
    EXPECT_EQ(formatRequestTime(1700000000000), formatRequestTime(1700000000999));
    EXPECT_EQ(formatRequestTime(1700000059999), "2023-11-15 05:14");
    setTimeZone("UTC0");
    EXPECT_EQ(formatRequestTime(0), "1970-01-01 00:00");
    // Milliseconds are dropped toward zero: -60.5 s is -60 s, not -61 s.
    EXPECT_EQ(formatRequestTime(-60500), "1969-12-31 23:59");
}

// A line with none of these keys gives a row with every field unset. A response with no
// status_code leaves state unset.
TEST(HistoryRow, LineWithoutRequestReplyOrTime) {
    auto row = ProxyApiHistory::fromLine(*decodeJsonText<ApiProxyHistoryResult>(R"({"source":"manual"})"));
    EXPECT_FALSE(row.method || row.url || row.state || row.requestTime || row.proxies || row.outcome);
    auto noStatus = ProxyApiHistory::fromLine(*decodeJsonText<ApiProxyHistoryResult>(R"({"response":{}})"));
    EXPECT_FALSE(noStatus.state);
}

// Decoding the same text twice gives rows and details that compare unequal, so identities are
// assigned at decode. A copy keeps its identity and compares equal.
TEST(HistoryRow, RowsOfTheSameLineDiffer) {
    auto first = decodeHistoryLog(FullLine);
    auto second = decodeHistoryLog(FullLine);
    ASSERT_EQ(first.rows.size(), 1u);
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_NE(first.rows[0], second.rows[0]);
    EXPECT_NE(first.rows[0].proxies->front(), second.rows[0].proxies->front());
    ProxyApiHistory copy = first.rows[0];
    EXPECT_EQ(copy, first.rows[0]);
}

// The text is split on LF with an optional CR. Blank lines are ignored and not counted as skipped.
// The line with a textual status_code and "not json" are skipped, and each skipped entry's message
// names the failing path. The last line has no line end and still gives a row.
TEST(HistoryLog, SkipsBlankAndBadLinesAndKeepsTheRest) {
    std::string text = std::string(R"({"request":{"method":"GET","url":"/api/proxy?num=1"}})") + "\r\n\r\n" +
                       R"({"response":{"status_code":"200"}})" + "\n\n" + FullLine + "\r\n" + "not json" + "\n" +
                       R"({"request_time":5})";
    auto log = decodeHistoryLog(text);
    ASSERT_EQ(log.rows.size(), 3u);
    EXPECT_EQ(log.rows[0].url, "/api/proxy?num=1");
    EXPECT_EQ(log.rows[1].url, "/api/proxy?num=1&t=2");
    EXPECT_FALSE(log.rows[2].url);
    ASSERT_EQ(log.skipped.size(), 2u);
    EXPECT_NE(log.skipped[0].find("response.status_code"), std::string::npos) << log.skipped[0];

    // Empty text and text of only line ends give neither rows nor skipped entries.
    EXPECT_TRUE(decodeHistoryLog("").rows.empty());
    EXPECT_TRUE(decodeHistoryLog("\n\r\n").rows.empty());
    EXPECT_TRUE(decodeHistoryLog("\n\r\n").skipped.empty());
}

// The samples the API pane ships (app/api/resources/api_response_doc.json).
TEST(ApiResponseDoc, TheShippedResourceDecodes) {
    // The file is read in binary mode so its bytes, line ends included, reach the decoder
    // unchanged.
    std::ifstream in(ZANTARO_API_RESPONSE_DOC, std::ios::binary);
    ASSERT_TRUE(in) << ZANTARO_API_RESPONSE_DOC;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto pages = decodeApiResponseDoc(text);
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_FALSE(pages->empty());
    EXPECT_EQ(pages->front().type, "success");

    // Every shipped page must carry a title, a type and both content forms, and its index must
    // equal its position.
    for (size_t i = 0; i < pages->size(); ++i) {
        const ResponseProxyDoc& page = (*pages)[i];
        SCOPED_TRACE(page.title.value_or("(no title)"));
        EXPECT_EQ(page.index, static_cast<int64_t>(i));
        ASSERT_TRUE(page.title && page.type && page.content);
        ASSERT_TRUE(page.content->text && page.content->json);
        // The title starts with the reply's status.
        EXPECT_EQ(page.title->rfind(page.type == "success" ? "200" : "4", 0), 0u);
        // The JSON form is compact JSON, the reply of the local API in JSON mode,
        // and the text form is that reply in text mode: an address per line,
        // or a port's or address's online state per line, or the message,
        // every line ended.
        auto reply = nlohmann::ordered_json::parse(*page.content->json);
        // Re-dumping with ordered_json reproduces the text only if it is compact with keys in
        // their written order.
        EXPECT_EQ(reply.dump(), *page.content->json);
        // The reply's error flag is true exactly on pages whose type is not "success".
        EXPECT_EQ(reply["error"], page.type != "success");
        if (reply.contains("data")) {
            std::string lines;
            for (const auto& entry : reply["data"]) {
                std::string line;
                // A data entry is either an address string or an object with a port or address and
                // an online flag, written as, say, "60000 online".
                if (entry.is_string()) {
                    line = entry.get<std::string>();
                } else {
                    line = entry.contains("port") ? std::to_string(entry["port"].get<int>())
                                                  : entry["address"].get<std::string>();
                    line += entry["online"].get<bool>() ? " online" : " offline";
                }
                lines += line + "\n";
            }
            EXPECT_EQ(lines, *page.content->text);
        } else {
            EXPECT_EQ(reply["message"].get<std::string>() + "\n", *page.content->text);
        }
    }
}

// Pages may lack content, the JSON form or an index; each is then unset. Every page gets a fresh
// id per decode.
TEST(ApiResponseDoc, PagesDecodeWithNewIdentities) {
    const char* text = R"([{"title":"200","type":"success","index":0},{"title":"400","content":{"text":"t"}}])";
    auto first = decodeApiResponseDoc(text);
    auto second = decodeApiResponseDoc(text);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_FALSE((*first)[0].content);  // the guide shows "{}" and an empty text
    EXPECT_FALSE((*first)[1].content->json);
    EXPECT_FALSE((*first)[1].index);
    EXPECT_NE((*first)[0].id, (*second)[0].id);
    EXPECT_NE((*first)[0].id, (*first)[1].id);

    // The document must be a JSON array: an object or invalid JSON fails the whole decode.
    EXPECT_FALSE(decodeApiResponseDoc(R"({"title":"200"})"));
    EXPECT_FALSE(decodeApiResponseDoc("no json"));
    // A page whose index is text is dropped while the rest decode, leaving only the page with
    // index 1.
    auto badPage = decodeApiResponseDoc(R"([{"index":"0"},{"index":1}])");
    ASSERT_TRUE(badPage);
    ASSERT_EQ(badPage->size(), 1u);
    EXPECT_EQ(badPage->front().index, 1);
}

}  // namespace
}  // namespace zantaro::models
