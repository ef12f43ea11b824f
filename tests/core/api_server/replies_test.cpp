#include "api_server/replies.h"
#include "api_server/query.h"
#include "api_server/range_refusal.h"
#include "support/log_text_cases.h"
#include "zantaro/service_limits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zantaro::core::api_server {
namespace {

TEST(Query, DecodesLikeAUrlQuery) {
    auto q = Query::parse("num=5&today&t=2&city=Ho+Chi%20Minh&num=9&bad=%zz&&=x&empty=");
    EXPECT_EQ(q.get("num"), "5");  // the first value of a repeated key
    EXPECT_TRUE(q.has("today"));   // present without "="
    EXPECT_EQ(q.get("today"), "");
    EXPECT_EQ(q.get("city"), "Ho Chi Minh");
    EXPECT_FALSE(q.has("bad"));  // malformed pairs are ignored
    EXPECT_TRUE(q.has("empty"));
    EXPECT_FALSE(q.has("absent"));
    EXPECT_EQ(q.get("absent"), "");
}

TEST(Query, NumbersAreDecimalAndAnythingElseIsNone) {
    auto q = Query::parse("a=12&b=-3&c=x1&d=&e=1.5&f=%2B7&h=+7&g=99999999999999999999&n=-99999999999999999999");
    EXPECT_EQ(q.number("a"), 12);
    EXPECT_EQ(q.number("b"), -3);
    EXPECT_EQ(q.number("c"), std::nullopt);
    EXPECT_EQ(q.number("d"), std::nullopt);
    EXPECT_EQ(q.number("e"), std::nullopt);
    EXPECT_EQ(q.number("f"), 7);
    EXPECT_EQ(q.number("h"), std::nullopt);  // "+" is a space in a query
    // Past 64 bits: past every bound, never another number.
    EXPECT_EQ(q.number("g"), INT64_MAX);
    EXPECT_EQ(q.number("n"), INT64_MIN);
    EXPECT_EQ(q.number("missing"), std::nullopt);
    EXPECT_EQ(decimalNumber("+5"), 5);
    EXPECT_EQ(decimalNumber("+-5"), std::nullopt);
    EXPECT_EQ(decimalNumber("+"), std::nullopt);
    EXPECT_EQ(decimalNumber("-"), std::nullopt);
    EXPECT_EQ(decimalNumber("5%31"), std::nullopt);  // decoded once, never twice
}

// Every text reply ends its last line. A refusal by the service keeps its
// whole message; the balance is spent only by the service's word for it.
TEST(ResponseMessage, MapsServiceErrorsAndBalance) {
    struct Case {
        const char* t;
        std::string message;
        int64_t code;
        int64_t status;
        std::string body;
    } cases[] = {
        {"1", "status:402|message:Insufficient Balance", 400, 402, "Insufficient Balance\n"},
        {"1", "status:400|message:Insufficient Balance", 400, 402, "Insufficient Balance\n"},
        {"1", "status:402|message:Out of credit", 400, 402, "Out of credit\n"},
        {"1", "status:200|message:odd", 400, 400, "odd\n"},
        {"1", "status:500|message:busy: try later", 400, 500, "busy: try later\n"},
        {"1", "status:500|message:Insufficient Balance", 400, 402, "Insufficient Balance\n"},
        {"1", "status:400|message:Insufficient Balance left: 0", 400, 402, "Insufficient Balance left: 0\n"},
        {"1", "status:no bar", 400, 400, "status:no bar\n"},
        {"1", "status:abc|message:x", 400, 400, "status:abc|message:x\n"},
        // Statuses a reply with a message cannot have leave the caller's.
        {"1", "status:101|message:switching", 400, 400, "switching\n"},
        {"1", "status:204|message:nothing", 400, 400, "nothing\n"},
        {"1", "status:304|message:unchanged", 400, 400, "unchanged\n"},
        {"2", "status:199|message:early", 400, 400, R"({"error":true,"message":"early"})"},
        {"1", "status:600|message:beyond", 400, 400, "beyond\n"},
        {"1", "status:599|message:last", 400, 599, "last\n"},
        // The words of a spent balance are 402 also outside a refusal by the service.
        {"1", "out of Insufficient Balance here", 400, 402, "out of Insufficient Balance here\n"},
        {"2", "Success", 200, 200, R"({"error":false,"message":"Success"})"},
        {"2", "Success", 406, 406, R"({"error":true,"message":"Success"})"},
        {"2", "status:404|message:not found", 400, 404, R"({"error":true,"message":"not found"})"},
        {"1", "Success", 200, 200, "Success\n"},
        {"1", "Freed 1 of 2; skipped: 60025 (outside the port range)", 200, 200,
         "Freed 1 of 2; skipped: 60025 (outside the port range)\n"},
        {"3", "Failed", 500, 500, "Failed\n"},
        {"", "Failed", 500, 500, "Failed\n"},
    };
    for (const auto& c : cases) {
        auto r = responseMessage(c.t, c.message, c.code);
        EXPECT_EQ(r.StatusCode, c.status) << c.message;
        EXPECT_EQ(r.Body, c.body) << c.message;
        EXPECT_EQ(r.ContentType, std::string(c.t) == "2" ? kJsonType : kTextType);
    }
    // A reason goes on a line of its own, ended as the message's is.
    EXPECT_EQ(responseFailure("1", "Failed", 409, "port 60001 is kept").Body, "Failed\nport 60001 is kept\n");
    EXPECT_EQ(responseFailure("2", "Failed", 409, "port 60001 is kept").Body,
              R"({"error":true,"message":"Failed","reason":"port 60001 is kept"})");
}

TEST(ReplyBuilders, ResultPortsInBothModes) {
    // Every line ends, the last one too, and text has only the addresses:
    // what was left undone is said in JSON.
    EXPECT_EQ(responseResultPorts("1", {"127.0.0.1:60000", "127.0.0.1:60001"}).Body,
              "127.0.0.1:60000\n127.0.0.1:60001\n");
    EXPECT_EQ(responseResultPorts("1", {"127.0.0.1:60000"}, "Bound 1 of 2; refused: 60001 (not free)").Body,
              "127.0.0.1:60000\n");
    EXPECT_EQ(responseResultPorts("1", {}, "Bound 0 of 2; the service had no proxy for the request").Body, "");
    EXPECT_EQ(responseResultPorts("1", {}).Body, "");
    EXPECT_EQ(responseResultPorts("2", {"127.0.0.1:60000"}).Body,
              R"({"error":false,"message":"Success","data":["127.0.0.1:60000"]})");
    EXPECT_EQ(responseResultPorts("2", {"127.0.0.1:60000"}, "Bound 1 of 2; refused: 60001 (not free)").Body,
              R"j({"error":false,"message":"Bound 1 of 2; refused: 60001 (not free)","data":["127.0.0.1:60000"]})j");
    EXPECT_EQ(responseResultPorts("2", {}).Body, R"({"error":false,"message":"Success","data":null})");
}

TEST(ReplyBuilders, PortStatusAndTestResults) {
    ProxyConfig a;
    a.Address = ":60000";
    a.City = "Dallas";
    a.PublicIp = "1.2.3.4";
    a.IsOnline = true;
    ProxyConfig b;
    b.Address = ":60001";
    EXPECT_EQ(responsePortStatus("1", {a, b}).Body, ":60000 online\n:60001 offline\n");
    EXPECT_EQ(responsePortStatus("2", {a}).Body,
              R"({"error":false,"message":"Success","data":[{"address":":60000","city":"Dallas",)"
              R"("public_ip":"1.2.3.4","online":true}]})");
    EXPECT_EQ(responsePortStatus("2", {}).Body, R"({"error":false,"message":"Success","data":null})");

    // A saved forward that waits for its port reads offline, in port order
    // with the others, and says who holds its port, or why it waits where
    // no program does.
    a.Index = 60000;
    b.Index = 60001;
    ProxyConfig kept;
    kept.Address = ":59999";
    kept.Index = 59999;
    kept.City = "Lyon";
    kept.PublicIp = "5.6.7.8";
    kept.IsOnline = true;  // as it was saved: it does not serve now all the same
    const std::vector<WaitingForward> waiting{waitingForward(kept, "held by nc (pid 42)")};
    EXPECT_EQ(responsePortStatus("1", {a, b}, waiting).Body, ":59999 offline\n:60000 online\n:60001 offline\n");
    EXPECT_EQ(responsePortStatus("2", {a}, waiting).Body,
              R"j({"error":false,"message":"Success","data":[{"address":":59999","city":"Lyon",)j"
              R"j("public_ip":"5.6.7.8","online":false,"waiting":true,"holder":"nc (pid 42)"},)j"
              R"j({"address":":60000","city":"Dallas","public_ip":"1.2.3.4","online":true}]})j");
    kept.Address = "198.51.100.254:59999";
    EXPECT_EQ(responsePortStatus("2", {},
                                 {waitingForward(kept,
                                                 "198.51.100.254 is not one of this machine's "
                                                 "addresses now")})
                  .Body,
              R"j({"error":false,"message":"Success","data":[{"address":"198.51.100.254:59999","city":"Lyon",)j"
              R"j("public_ip":"5.6.7.8","online":false,"waiting":true,"holder":"",)j"
              R"j("why":"198.51.100.254 is not one of this machine's addresses now"}]})j");

    EXPECT_EQ(responseTestResult("1", {{60001, true}, {60002, false}}).Body, "60001 online\n60002 offline\n");
    EXPECT_EQ(responseTestResult("1", {{60001, true}}, "Checked 1 of 2; skipped: 60025 (outside the port range)").Body,
              "60001 online\n");
    EXPECT_EQ(responseTestResult("2", {{60001, true}}).Body,
              R"({"error":false,"message":"Success","data":[{"port":60001,"online":true}]})");
}

TEST(ReplyBuilders, TodayItemsShowTheirBinding) {
    api::ProxyItem bound{"p1", "isp", "1.1.1.1", "z", "c", "s", "n", "US"};
    api::ProxyItem free{"p2", "isp", "2.2.2.2", "z", "Hanoi", "s", "n", "VN"};
    ProxyConfig forward;
    forward.Address = ":60003";
    std::map<std::string, ProxyConfig> byOrigin{{"p1", forward}};
    EXPECT_EQ(responseProxyIds("1", {bound, free}, byOrigin).Body, "p1 1.1.1.1 US :60003\n");
    EXPECT_EQ(responseProxyIds("2", {bound, free}, byOrigin).Body,
              R"({"error":false,"message":"Success","data":[{"id":"p1","city":"c","ip":"1.1.1.1",)"
              R"("country_code":"US","is_online":true,"binding":":60003"},{"id":"p2","city":"Hanoi",)"
              R"("ip":"2.2.2.2","country_code":"VN","is_online":true,"binding":null}]})");
}

// Text from outside in a reply (the service's message, a reason, the
// service's proxy fields, the holder of a port), from the table every log
// answers to: the text reply writes it as the logs do, the JSON reply as a
// JSON escape that reads back as the same text.
TEST(ReplyBuilders, OutsideTextReachesAScriptAsTheLogsWriteIt) {
    for (const auto& c : test::logTextCases()) {
        SCOPED_TRACE(c.name);
        const std::string refusal = "status:400|message:" + c.outside;
        EXPECT_EQ(responseMessage("1", refusal, 400).Body, c.written + "\n");
        EXPECT_EQ(responseMessage("1", c.outside, 400).Body, c.written + "\n");
        EXPECT_EQ(responseFailure("1", "Failed", 409, c.outside).Body, "Failed\n" + c.written + "\n");
        ProxyConfig forward;
        forward.Address = ":60003";
        const api::ProxyItem item{c.outside, "isp", c.outside, "z", c.outside, "s", "n", c.outside};
        EXPECT_EQ(responseProxyIds("1", {item}, {{c.outside, forward}}).Body,
                  c.written + " " + c.written + " " + c.written + " :60003\n");

        ProxyConfig waiting;
        waiting.Address = ":60004";
        waiting.City = c.outside;
        const std::vector<std::string> jsonBodies = {
            responseMessage("2", refusal, 400).Body,
            responseFailure("2", "Failed", 409, c.outside).Body,
            responseProxyIds("2", {item}, {{c.outside, forward}}).Body,
            responsePortStatus("2", {}, {waitingForward(waiting, "held by " + c.outside)}).Body,
            responseResultPorts("2", {}, c.outside).Body,
        };
        for (const auto& body : jsonBodies) {
            SCOPED_TRACE(body);
            EXPECT_EQ(test::jsonLineFault(body, c), "");
            ASSERT_TRUE(test::isUtf8(body));
            const auto read = nlohmann::json::parse(body);
            // The reason where there is one, else the first entry's city, else the message.
            const auto& data = read.value("data", nlohmann::json());
            const std::string said = read.contains("reason") ? read.at("reason").get<std::string>()
                                     : data.is_array()       ? data.at(0).at("city").get<std::string>()
                                                             : read.at("message").get<std::string>();
            if (test::isUtf8(c.outside)) {
                EXPECT_EQ(said, c.outside);
            } else {
                EXPECT_NE(said.find("\xef\xbf\xbd"), std::string::npos) << said;  // U+FFFD
            }
        }
    }
}

// A refusal whose words would paint, retitle, clear and reverse a script's
// terminal, as a script's terminal gets it.
TEST(ReplyBuilders, AMessageThatWouldDriveTheTerminalIsWrittenOut) {
    const std::string message = "status:400|message:Bad \x1b[31mRED\x1b]0;title\x07 \xc2\x9b" "2J \xe2\x80\xae" "evil "
                                "\xf3\xa0\x81\xb2\xf0\x9f\x98\x80";
    EXPECT_EQ(responseMessage("1", message, 400).Body,
              "Bad \\u{001B}[31mRED\\u{001B}]0;title\\u{0007} \\u{009B}2J \\u{202E}evil \\u{E0072}\xf0\x9f\x98\x80\n");
    // JSON escapes what it must and the rest as a log line would: a code
    // point past U+FFFF as its surrogate pair.
    EXPECT_EQ(responseMessage("2", message, 400).Body,
              R"({"error":true,"message":"Bad \u001b[31mRED\u001b]0;title\u0007 \u009b2J \u202eevil \udb40\udc72)"
              "\xf0\x9f\x98\x80\"}");
}

// What a list request that bound fewer ports than it sought says of the
// service: what it gave, and past a hundred a request that it gives no more,
// whatever it has.
TEST(ShortfallNote, SaysWhatTheServiceGaveAndThatItGivesAHundredARequestAtMost) {
    const struct {
        int64_t given, sought;
        const char* said;
    } cases[] = {
        {3, 3, ""},
        {0, 2, "the service had no proxy for the request"},
        {1, 2, "the service had only 1 proxy for the request"},
        {40, 150, "the service had only 40 proxies for the request"},
        {100, 150, "the service gives at most 100 proxies a request"},
        {100, 100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + " of " + std::to_string(c.sought));
        EXPECT_EQ(shortfallNote(c.given, c.sought), c.said);
    }
}

// A range's ports that could not be had, as the settings screen says each:
// the ports of one holder together, in runs, holders in the order of their
// first port, and a port whose holder is not known without one.
TEST(RangeRefusalReason, SaysThePortsAsTheSettingsScreenDoesWithThePortsOfOneHolderTogether) {
    const std::string nginx = "held by nginx (pid 812)";
    const std::string nobodys = "held by python3 (pid 4242) of another account (nobody)";
    const struct {
        const char* name;
        std::set<int64_t> ports;
        std::map<int64_t, std::string> causes;
        std::string reason;
    } cases[] = {
        {"none", {}, {}, ""},
        {"one", {20003}, {{20003, nginx}}, "Port 20003 can not be used: " + nginx},
        {"one of no known holder", {20003}, {}, "Port 20003 can not be used"},
        {"runs of one holder and another",
         {20003, 20004, 20005, 20007, 20009},
         {{20003, nginx}, {20004, nginx}, {20005, nginx}, {20007, nobodys}, {20009, nginx}},
         "Ports 20003-20005, 20009 can not be used: " + nginx + "; Port 20007 can not be used: " + nobodys},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeRefusalReason(c.ports, c.causes), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace zantaro::core::api_server
