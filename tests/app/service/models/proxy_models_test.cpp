// Proxy rows, list pages and the filter of a list request.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/service/models/decode_cases.h"
#include "service/models/proxy_models.h"
#include "service/models/reply_decoders.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

// Keys are camelCase, so snake_case keys are ignored. In "Full", the input's port and uuid are
// missing from the output, so neither is part of the written form. A ping of 0 reads as absent,
// while a negative ping is kept. Any wrongly typed member fails the row.
const DecodeCase ProxyCases[] = {
    {"Full",
     R"({"id":"p1","isp":"ISP","zipCode":"10001","ip":"1.2.3.4","city":"New York","state":"NY","countryName":"United States",
         "countryCode":"US","isFavorite":true,"isOnline":false,"ping":35,"dateAdded":5,"plan":1,"createdAt":1700000000,
         "note":"n","port":"60000","uuid":"x"})",
     R"({"id":"p1","isp":"ISP","zipCode":"10001","ip":"1.2.3.4","city":"New York","state":"NY","countryName":"United States",
         "countryCode":"US","isFavorite":true,"isOnline":false,"ping":35,"dateAdded":5,"plan":1,"createdAt":1700000000,
         "note":"n"})"},
    {"MissingPingStaysAbsent", R"({"id":"p"})", R"({"id":"p"})"},
    {"NullPingStaysAbsent", R"({"id":"p","ping":null})", R"({"id":"p"})"},
    {"ZeroPingIsNoPing", R"({"id":"p","ping":0})", R"({"id":"p"})"},
    {"NegativePingKept", R"({"ping":-3})", R"({"ping":-3})"},
    {"SnakeCaseKeysNotRead", R"({"zip_code":"1","country_code":"US"})", R"({})"},
    {"PingAsText", R"({"ping":"35"})", fails()},
    {"PlanAsText", R"({"plan":"1"})", fails()},
    {"FavoriteAsNumber", R"({"isFavorite":1})", fails()},
    {"IdAsNumber", R"({"id":12})", fails()},
};
ZANTARO_DECODE_TABLE(ProxyModelDecoding, ProxyModel, ProxyCases);

// An absent excludePages stays apart from an empty one. A bad proxy is dropped from the list, but
// a text page number fails the whole result.
const DecodeCase ProxyResultCases[] = {
    {"Page", R"({"proxies":[{"id":"a","ping":10}],"excludePages":[20,21]})",
     R"({"proxies":[{"id":"a","ping":10}],"excludePages":[20,21]})"},
    {"EmptyExcludePages", R"({"proxies":[],"excludePages":[]})", R"({"proxies":[],"excludePages":[]})"},
    {"NoExcludePages", R"({"proxies":[]})", R"({"proxies":[]})"},
    {"OneBadProxyIsSkipped", R"({"proxies":[{"id":"a"},{"id":"b","ping":"35"},{"id":"c"}]})",
     R"({"proxies":[{"id":"a"},{"id":"c"}]})"},
    {"ExcludePageAsText", R"({"excludePages":["20"]})", fails()},
    {"ProxiesNotAList", R"({"proxies":{"id":"a"}})", fails()},
};
ZANTARO_DECODE_TABLE(ProxyResultDecoding, ProxyResult, ProxyResultCases);

// Equality compares only id and ip; port, note and isOnline are ignored. Each model gets its own
// uuid, so the two uuids differ even when the models compare equal. Two defaults are equal. An
// absent ip differs from a present one, and id comparison is case-sensitive ("p" versus "P").
TEST(ProxyModel, EqualityIsIdAndIpOnly) {
    ProxyModel a;
    a.id = "p";
    a.ip = "1.1.1.1";
    a.port = "60000";
    a.note = "mine";
    a.isOnline = true;
    ProxyModel b;
    b.id = "p";
    b.ip = "1.1.1.1";
    b.port = "60001";
    b.isOnline = false;
    EXPECT_EQ(a, b);
    EXPECT_NE(a.uuid, b.uuid);

    EXPECT_EQ(ProxyModel{}, ProxyModel{});
    ProxyModel noIp = a;
    noIp.ip.reset();
    EXPECT_NE(a, noIp);
    ProxyModel otherIp = a;
    otherIp.ip = "1.1.1.2";
    EXPECT_NE(a, otherIp);
    ProxyModel otherId = a;
    otherId.id = "P";
    EXPECT_NE(a, otherId);
}

// decodeProxyResult takes the status and an envelope body whose rows sit under "result". Decoding
// twice gives rows that compare equal but carry fresh uuids, and the rows within one page also
// have distinct uuids.
TEST(ProxyModel, DecodingThePageTwiceGivesEqualRowsWithNewIdentities) {
    const char* body = R"({"result":{"proxies":[{"id":"a","ip":"1.1.1.1"},{"id":"b","ip":"2.2.2.2"}]}})";
    auto first = decodeProxyResult(200, body);
    auto second = decodeProxyResult(200, body);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->proxies->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*first->proxies)[i], (*second->proxies)[i]);
        EXPECT_NE((*first->proxies)[i].uuid, (*second->proxies)[i].uuid);
    }
    EXPECT_NE((*first->proxies)[0].uuid, (*first->proxies)[1].uuid);
}

// port is not written, so it comes back absent. dateAdded, changed after the first decode, does
// survive the trip. The two written forms match because neither holds port or uuid.
TEST(ProxyModel, RefundListRoundTripKeepsCodedFieldsAndLosesPort) {
    auto page = decodeJsonText<ProxyResult>(
        R"({"proxies":[{"id":"a","ip":"1.1.1.1","ping":40,"note":"x","createdAt":1,"plan":2}],"excludePages":[20]})");
    ASSERT_TRUE(page);
    (*page->proxies)[0].port = "60005";
    (*page->proxies)[0].dateAdded = 9;

    auto back = decodeJsonText<ProxyResult>(encodeJsonText(*page));
    ASSERT_TRUE(back);
    const ProxyModel& before = (*page->proxies)[0];
    const ProxyModel& after = (*back->proxies)[0];
    EXPECT_EQ(encodeJson(after), encodeJson(before));
    EXPECT_EQ(after.ping, 40);
    EXPECT_EQ(after.dateAdded, 9);
    EXPECT_FALSE(after.port);
    EXPECT_NE(after.uuid, before.uuid);
    EXPECT_EQ(back->excludePages, page->excludePages);
}

// The constructor sets excludePages to its argument and leaves every filter unset.
TEST(ProxyParamRequest, InitSetsOnlyExcludePages) {
    ProxyParamRequest request(20);
    EXPECT_EQ(request.excludePages, 20);
    EXPECT_FALSE(request.limit || request.countryCode || request.state || request.city || request.isp ||
                 request.zipCode || request.ip || request.notRepeat || request.time || request.planId ||
                 request.isOnline);
}

using Parameters = std::map<std::string, std::string>;

// fill sets the filter fields, kind picks the list whose rules apply, and expected is the exact
// map of query parameters.
struct FilterCase {
    const char* name;
    void (*fill)(ProxyParamRequest&);
    ProxyListKind kind;
    Parameters expected;

    // Lets gtest print a failing case by its name.
    friend std::ostream& operator<<(std::ostream& out, const FilterCase& c) { return out << c.name; }
};

void nothing(ProxyParamRequest&) {}
void everything(ProxyParamRequest& r) {
    r.limit = 50;
    r.countryCode = "US";
    r.state = "NY";
    r.city = "New York";
    r.isp = "ISP";
    r.zipCode = "10001";
    r.ip = "1.2.3.4";
    r.notRepeat = true;
    r.time = 24;
    r.planId = 3;
    r.isOnline = true;
}
void offline(ProxyParamRequest& r) {
    r.isOnline = false;
}
void emptyCity(ProxyParamRequest& r) {
    r.city = "";
}
void repeatAllowed(ProxyParamRequest& r) {
    r.notRepeat = false;
}

// The seven filters shared by every kind, plus the keys that depend on the kind. merge leaves an
// existing key untouched; the extras here never overlap the base keys.
Parameters withEveryFilter(Parameters extra) {
    Parameters parameters{{"limit", "50"}, {"countryCode", "US"}, {"state", "NY"},  {"city", "New York"},
                          {"isp", "ISP"},  {"zipCode", "10001"},  {"ip", "1.2.3.4"}};
    parameters.merge(extra);
    return parameters;
}

// The rows pin these rules. The default limit is 33 for proxyList and favorites and 100 for today,
// and a set limit of 50 replaces it. proxyList always sends notRepeat as "0" or "1", and sends
// time and plan_id (snake case) when set. The other kinds send isOnline only when true, as "1". An
// empty city is still sent, as an empty string.
const FilterCase FilterCases[] = {
    {"ProxyListEmpty", nothing, ProxyListKind::proxyList, {{"limit", "33"}, {"notRepeat", "0"}}},
    {"FavoritesEmpty", nothing, ProxyListKind::favorites, {{"limit", "33"}}},
    {"TodayEmpty", nothing, ProxyListKind::today, {{"limit", "100"}}},
    {"ProxyListEverything", everything, ProxyListKind::proxyList,
     withEveryFilter({{"notRepeat", "1"}, {"time", "24"}, {"plan_id", "3"}})},
    {"FavoritesEverything", everything, ProxyListKind::favorites, withEveryFilter({{"isOnline", "1"}})},
    {"TodayEverything", everything, ProxyListKind::today, withEveryFilter({{"isOnline", "1"}})},
    {"OfflineFilterNotSent", offline, ProxyListKind::today, {{"limit", "100"}}},
    {"EmptyCitySentEmpty", emptyCity, ProxyListKind::favorites, {{"limit", "33"}, {"city", ""}}},
    {"RepeatAllowedSendsZero", repeatAllowed, ProxyListKind::proxyList, {{"limit", "33"}, {"notRepeat", "0"}}},
};

class FilterParameters : public ::testing::TestWithParam<FilterCase> {};

// The request is built with 21, so excludePages is set and the expected maps prove it is not sent.
TEST_P(FilterParameters, SendsTheKeysOfItsList) {
    const FilterCase& c = GetParam();
    ProxyParamRequest request(21);  // excludePages is never sent
    c.fill(request);
    EXPECT_EQ(encodeFilterParameters(request, c.kind), c.expected);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, FilterParameters, ::testing::ValuesIn(FilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantaro::models
