// The core's forward list and app-channel payloads, and the forwarded-ports rows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/service/models/decode_cases.h"
#include "service/models/forward_models.h"

namespace zantaro::models {
namespace {

using testing::DecodeCase;
using testing::fails;

// A record as the core writes it: all 18 keys.
const char* const CoreRecord =
    R"({"proxy_id":"p1","plan":"1","country_code":"US","username":"u","password":"secret","address":":60001",)"
    R"("proxy_url":"quic://5.6.7.8:443","binding_type":"quic","index":60001,"client_country_code":"VN",)"
    R"("is_online":true,"city":"Austin","public_ip":"9.9.9.9","origin_id":"o1","server_id":"s1",)"
    R"("last_refresh":1,"count_refresh":2,"prepare_start_date":3})";

// The list decoder keeps only a subset of the core's 18 keys: re-encoding drops username,
// password, client_country_code, server_id and the three refresh and prepare counters. A decoded
// record therefore cannot carry the credentials any further.
TEST(ProxyForwardModel, ReadsTheCoresRecordAndNeverItsSecrets) {
    auto list = ProxyForwardModel::decodeListFromString(std::string("[") + CoreRecord + "]");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(encodeJson(list[0]), Json::parse(R"({"proxy_id":"p1","plan":"1","country_code":"US",
        "address":":60001","proxy_url":"quic://5.6.7.8:443","binding_type":"quic","is_online":true,"city":"Austin",
        "index":60001,"public_ip":"9.9.9.9","origin_id":"o1"})"));
    // The core's record has no key for this member, so it stays empty after decoding.
    EXPECT_FALSE(list[0].id);
}

// Each of these texts gives the empty list rather than an error: the JSON null, an empty or
// malformed text, an object, a truncated array, a string that holds "[]", and a bare number.
// Callers cannot tell them apart from a real empty list.
TEST(ProxyForwardModel, TextsThatAreNoListGiveTheEmptyList) {
    for (const char* text : {"[]", "null", "", "not json", "{}", "[1", "\"[]\"", "60001"}) {
        EXPECT_TRUE(ProxyForwardModel::decodeListFromString(text).empty()) << text;
    }
}

// The list is read element by element. The record whose index is text and the null element are
// dropped, and "a" and "c" keep their order around the gap.
TEST(ProxyForwardModel, OneBadRecordIsSkippedNotTheWholeList) {
    auto list = ProxyForwardModel::decodeListFromString(
        R"([{"index":60000,"proxy_id":"a"},{"index":"60001","proxy_id":"b"},null,{"index":60002,"proxy_id":"c"}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].proxyId, "a");
    EXPECT_EQ(list[1].proxyId, "c");
}

// isOnline is an optional flag; a record without is_online leaves it unset rather than false.
TEST(ProxyForwardModel, RecordWithoutOnlineFlagHasItAbsent) {
    auto list = ProxyForwardModel::decodeListFromString(R"([{"index":60000}])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].isOnline);
}

// ConnectProxyModel keeps a different subset from the list model. It keeps server_id but drops
// is_online, city, public_ip and the credentials. A badly typed index fails the whole decode here,
// where the list decoder only skips that record.
const DecodeCase ConnectCases[] = {
    {"CoreRecord", CoreRecord,
     R"({"proxy_id":"p1","plan":"1","country_code":"US","address":":60001","proxy_url":"quic://5.6.7.8:443",
         "binding_type":"quic","index":60001,"origin_id":"o1","server_id":"s1"})"},
    {"IndexAsText", R"({"index":"60001"})", fails()},
    {"Array", R"([{"index":60001}])", fails()},
};
// The macro expands to one parameterised test per case, named by the case's name, that checks both
// the encoding and its round trip.
ZANTARO_DECODE_TABLE(ConnectProxyModelDecoding, ConnectProxyModel, ConnectCases);

// decodeFromString gives a value only for a JSON object. An array of the same record, an empty
// text and null all give nothing.
TEST(ConnectProxyModel, DecodeFromStringGivesNothingForOtherShapes) {
    EXPECT_TRUE(ConnectProxyModel::decodeFromString(CoreRecord));
    EXPECT_FALSE(ConnectProxyModel::decodeFromString(std::string("[") + CoreRecord + "]"));
    EXPECT_FALSE(ConnectProxyModel::decodeFromString(""));
    EXPECT_FALSE(ConnectProxyModel::decodeFromString("null"));
}

// Both members are required and strictly typed. The port must be a JSON integer and is_online a
// JSON boolean, so a missing flag, null, a port as text, or 0 for the flag each fail, as do
// non-object and empty texts.
TEST(PortOnLineUpdateObject, NeedsBothMembers) {
    auto update = PortOnLineUpdateObject::decodeFromString(R"({"port": 60001, "is_online": true})");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->port, 60001);
    EXPECT_TRUE(update->isOnline);
    for (const char* text : {R"({"port": 60001})", "60001", R"({"port":60001,"is_online":null})",
                             R"({"port":"60001","is_online":false})", R"({"port":60001,"is_online":0})", ""}) {
        EXPECT_FALSE(PortOnLineUpdateObject::decodeFromString(text)) << text;
    }
}

// fromUpdate copies the index and the keys and always marks the port used. The core's address
// becomes localAddress.
TEST(PortStateUpdateObject, FromUpdateCopiesThePortAndKeys) {
    auto update = ConnectProxyModel::decodeFromString(CoreRecord);
    ASSERT_TRUE(update);
    auto object = PortStateUpdateObject::fromUpdate(*update);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->index, 60001);
    EXPECT_EQ(object->state, PortState::used);
    EXPECT_EQ(object->proxyId, "p1");
    EXPECT_EQ(object->localAddress, ":60001");
    EXPECT_EQ(object->originId, "o1");
    EXPECT_EQ(object->plan, "1");

    // With only an index, the missing strings become empty strings while originId stays unset.
    auto sparse = PortStateUpdateObject::fromUpdate(*ConnectProxyModel::decodeFromString(R"({"index":5})"));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->proxyId, "");
    EXPECT_EQ(sparse->localAddress, "");
    EXPECT_FALSE(sparse->originId);

    // Without an index there is no port to update, so fromUpdate gives nothing.
    EXPECT_FALSE(PortStateUpdateObject::fromUpdate(*ConnectProxyModel::decodeFromString(R"({"proxy_id":"p"})")));
}

// posted says whether fromPacketText gives a value. index is -1 when the text has no port field.
struct ErrorCase {
    const char* text;
    bool posted;
    std::string id;
    int64_t index;
    std::string message;
};

// The packet text is "id:port:message" or "id:message". The middle field counts as a port only
// when it is numeric, fits, and another colon follows it. "abc:60001" has no second colon, so its
// "60001" is the message. The too-long number is not taken as a port, so the index is -1 and only
// the text after it is the message. Colons inside the message are kept, and a text with no colon
// gives nothing.
TEST(ProxyError, ReadsKeyOptionalPortAndMessage) {
    const ErrorCase cases[] = {
        {"abc:bind_port_error", true, "abc", -1, "bind_port_error"},
        {"abc:60001:bind_port_error", true, "abc", 60001, "bind_port_error"},
        {"abc", false, "", 0, ""},
        {"api:60003:req_proxy_config_error@status:400|message:No proxy", true, "api", 60003,
         "req_proxy_config_error@status:400|message:No proxy"},
        {"p1:req_proxy_config_error@status:401|message:x", true, "p1", -1,
         "req_proxy_config_error@status:401|message:x"},
        {"abc:60001", true, "abc", -1, "60001"},
        {"abc:99999999999999999999:too_big", true, "abc", -1, "too_big"},
        {":60001:", true, "", 60001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto error = ProxyError::fromPacketText(c.text);
        ASSERT_EQ(error.has_value(), c.posted);
        // Field checks only make sense when a value was produced.
        if (!error) continue;
        EXPECT_EQ(error->id, c.id);
        EXPECT_EQ(error->index, c.index);
        EXPECT_EQ(error->message, c.message);
    }
}

ProxyForwardModel forwardOn(int64_t port, std::optional<std::string> address) {
    ProxyForwardModel forward;
    forward.index = port;
    forward.address = std::move(address);
    forward.publicIP = "9.9.9." + std::to_string(port % 100);
    forward.city = "City" + std::to_string(port);
    forward.isOnline = true;
    return forward;
}

// The range starts at 60000 and holds 20 ports; each row's local host is taken from the format,
// with %d standing for the port.
const PortRangeSettings kDefaultRange{60000, 20, "127.0.0.1:%d"};

// With no states and no forwards, every port of the range still gets a free row whose port is text
// and whose local IP is the format's host.
TEST(ForwardRows, OneRowPerPortOfTheRange) {
    auto rows = buildForwardRows(kDefaultRange, {}, {});
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().port, "60000");
    EXPECT_EQ(rows.back().port, "60019");
    for (const auto& row : rows) {
        EXPECT_EQ(row.status, PortState::free);
        EXPECT_EQ(row.localIp, "127.0.0.1");
        EXPECT_FALSE(row.bindIp || row.city);
        EXPECT_FALSE(row.isCopy || row.isCopyBindIp || row.isOnline || row.isLoading);
    }
}

// The range is 30000 to 30002. The state for port 9 has no forward and lies outside the range, so
// it adds no row. Of the two forwards on 30001 the first is used. Port 30001 has no state entry
// and stays free even with a forward, because inside the range the state table decides. The
// forward on 40000 adds a fourth row.
TEST(ForwardRows, StatesAndTheFirstForwardOfEachPortFillTheRow) {
    PortRangeSettings settings{30000, 3, "127.0.0.1:%d"};
    std::map<int64_t, PortState> states{
        {30000, PortState::used}, {30002, PortState::unavailable}, {9, PortState::used}};
    ProxyForwardModel offline = forwardOn(30000, std::nullopt);
    offline.isOnline.reset();
    std::vector<ProxyForwardModel> forwards{forwardOn(30001, "127.0.0.1:30001"), offline,
                                            forwardOn(30001, "10.0.0.1:30001"), forwardOn(40000, ":40000")};

    // The expected rows are 3 for the range plus one for 40000, which is outside it.
    auto rows = buildForwardRows(settings, states, forwards);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].status, PortState::used);
    EXPECT_EQ(rows[0].bindIp, "9.9.9.0");
    EXPECT_FALSE(rows[0].isOnline);  // no flag in the record shows offline
    EXPECT_EQ(rows[0].localIp, "127.0.0.1");
    EXPECT_EQ(rows[1].status, PortState::free);
    EXPECT_EQ(rows[1].bindIp, "9.9.9.1");
    EXPECT_EQ(rows[1].city, "City30001");
    EXPECT_TRUE(rows[1].isOnline);
    EXPECT_EQ(rows[1].localIp, "127.0.0.1");  // the first forward on the port wins
    EXPECT_EQ(rows[2].status, PortState::unavailable);
    EXPECT_FALSE(rows[2].bindIp);
    // A forward the range left behind keeps its row, used, after the range's.
    EXPECT_EQ(rows[3].port, "40000");
    EXPECT_EQ(rows[3].status, PortState::used);
    EXPECT_EQ(rows[3].bindIp, "9.9.9.0");
    EXPECT_EQ(rows[3].city, "City40000");
}

// Rows outside the range are merged with the range's rows by port number, not appended. 29999
// comes before 30000, and it takes its status from the table.
TEST(ForwardRows, ForwardsOutsideTheRangeTakeTheirPlaceInPortOrder) {
    PortRangeSettings settings{30000, 2, "127.0.0.1:%d"};
    auto rows = buildForwardRows(settings, {{29999, PortState::used}},
                                 {forwardOn(30005, ":30005"), forwardOn(29999, ":29999"), forwardOn(30001, ":30001")});
    std::vector<std::string> ports;
    for (const auto& row : rows) ports.push_back(row.port.value_or("?"));
    EXPECT_EQ(ports, (std::vector<std::string>{"29999", "30000", "30001", "30005"}));
    EXPECT_EQ(rows[0].status, PortState::used);
    EXPECT_EQ(rows[3].status, PortState::used);  // no table entry: a live forward is used
    EXPECT_EQ(rows[3].localIp, "127.0.0.1");
}

// A saved forward that waits for its port shows its proxy, waiting, and
// who holds the port; a running forward on a port wins over it, and one
// outside the range takes its place in port order.
TEST(ForwardRows, ASavedForwardWaitingForItsPortShowsItsProxyAndTheHolder) {
    const auto waiting = WaitingForwardModel::decodeListFromString(
        R"j([{"index":30001,"proxy_id":"S1","public_ip":"192.0.2.9","city":"Lyon","address":"127.0.0.1:30001",)j"
        R"j("holder":"nc (pid 42)"},{"index":29990,"proxy_id":"S2","holder":""},{"index":30000,"proxy_id":"S3"},)j"
        R"j({"proxy_id":"no index"}])j");
    // The record with only a proxy_id has no index and is dropped, leaving 3 of the 4.
    ASSERT_EQ(waiting.size(), 3u) << "a record without its port is left out";
    EXPECT_EQ(waiting[0].proxyName(), "proxy S1 (192.0.2.9)");
    // An empty holder reads as "another program".
    EXPECT_EQ(waiting[1].holderName(), "another program");
    EXPECT_TRUE(WaitingForwardModel::decodeListFromString("null").empty());

    // The range is 30000 and 30001. On 30000 the running forward replaces saved S3, so S3 adds no
    // row. S2 on 29990 lies outside the range and comes first in port order. S1 fills 30001 with
    // its own IP, city and holder and shows offline.
    auto rows = buildForwardRows({30000, 2, "127.0.0.1:%d"}, {{30000, PortState::used}},
                                 {forwardOn(30000, "127.0.0.1:30000")}, waiting);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].port, "29990");
    EXPECT_EQ(rows[0].status, PortState::waiting);
    EXPECT_EQ(rows[0].waitingFor, "another program");
    EXPECT_EQ(rows[1].status, PortState::used);  // the running forward's row
    EXPECT_EQ(rows[1].bindIp, "9.9.9.0");
    EXPECT_FALSE(rows[1].waitingFor);
    EXPECT_EQ(rows[2].status, PortState::waiting);
    EXPECT_EQ(rows[2].bindIp, "192.0.2.9");
    EXPECT_EQ(rows[2].city, "Lyon");
    EXPECT_EQ(rows[2].waitingFor, "nc (pid 42)");
    EXPECT_FALSE(rows[2].isOnline);
    EXPECT_EQ(rows[2].localIp, "127.0.0.1");
}

// Why a saved forward waits, in words: held by the program the core named,
// by "another program" where it named none, or the core's own why where no
// program holds the port (its address is not one of the machine's now).
TEST(ForwardRows, AWaitingForwardSaysWhyItWaits) {
    // waitText chooses by case. A non-empty holder gives "held by" plus the holder. An empty
    // holder with no why gives "held by another program". An empty holder with a why gives the why
    // text alone.
    const auto waiting = WaitingForwardModel::decodeListFromString(
        R"j([{"index":1,"holder":"nc (pid 42)"},{"index":2,"holder":""},)j"
        R"j({"index":3,"holder":"","why":"198.51.100.254 is not one of this machine's addresses now"}])j");
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0].waitText(), "held by nc (pid 42)");
    EXPECT_EQ(waiting[1].waitText(), "held by another program");
    EXPECT_EQ(waiting[2].waitText(), "198.51.100.254 is not one of this machine's addresses now");
}

TEST(ForwardRows, LocalIpFollowsTheFormatAndTheAddress) {
    auto allInterfaces = buildForwardRows({60000, 2, ":%d"}, {}, {forwardOn(60001, ":60001")});
    EXPECT_EQ(allInterfaces[0].localIp, "");
    EXPECT_EQ(allInterfaces[1].localIp, "127.0.0.1");

    auto lan = buildForwardRows({60000, 2, "192.168.1.5:%d"}, {}, {forwardOn(60001, "192.168.1.5:60001")});
    EXPECT_EQ(lan[0].localIp, "192.168.1.5");
    EXPECT_EQ(lan[1].localIp, "192.168.1.5");

    auto oddAddress = buildForwardRows({60000, 1, "127.0.0.1:%d"}, {}, {forwardOn(60000, "host:1b:22")});
    EXPECT_EQ(oddAddress[0].localIp, "hostb");
}

// Equal contents from two separate builds still compare unequal, so each build gives its rows
// their own identity. A copy compares equal until any field, here isCopy, changes.
TEST(ForwardRows, RowsBuiltTwiceDifferAndACopyIsEqual) {
    auto first = buildForwardRows(kDefaultRange, {}, {});
    auto second = buildForwardRows(kDefaultRange, {}, {});
    EXPECT_NE(first[0], second[0]);
    ProxyForwardItem copy = first[0];
    EXPECT_EQ(copy, first[0]);
    copy.isCopy = true;
    EXPECT_NE(copy, first[0]);
}

// portStateText gives the lowercase name of each state.
TEST(PortState, TextsInOrder) {
    EXPECT_EQ(portStateText(PortState::free), "free");
    EXPECT_EQ(portStateText(PortState::used), "used");
    EXPECT_EQ(portStateText(PortState::unavailable), "unavailable");
}

}  // namespace
}  // namespace zantaro::models
