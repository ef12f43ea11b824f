/*
 * Tests the HTTP request checks. readRequestHead parses the header fields; BasicAuthReq finds,
 * decodes and checks a login; forwardHead rewrites a plain request's head for the upstream;
 * judgeRequest combines the checks and fixes the order in which they refuse; pageRequestRefusal
 * spots requests that only a web page would send. The loop-check helpers pointsHere, IsDeadLoop
 * and GetAllInterfaceAddr decide whether a destination leads back to this machine. Most tests are
 * parameterised tables of heads and expected verdicts or refusal texts.
 */
#include "proxy/dead_loop.h"
#include "proxy/wire/http_basic_auth.h"
#include "proxy/wire/http_forward_head.h"
#include "proxy/wire/http_request_check.h"
#include "support/core_async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace zantaro::core::proxy {
namespace {

// --- the local login of a request ---------------------------------------------

bool aliceOnly(const std::string& user, const std::string& password) {
    // A case-sensitive, exact match on both user and password; it serves as the checker for
    // BasicAuthReq and RequestRules.
    return user == "alice" && password == "Secret";
}

struct LoginCase {
    // Also names the test instance.
    std::string label;
    std::string headers;  // between the request line and the blank line
    bool accepted;
    std::string user;    // what was read, when a login could be read
    std::string header;  // where it came from, when accepted
};

class Logins : public ::testing::TestWithParam<LoginCase> {};

TEST_P(Logins, AreFoundDecodedAndJudged) {
    const auto& c = GetParam();
    // Every head is a CONNECT with a Host line, followed by the case's headers and the closing
    // blank line.
    const std::string head = "CONNECT a.example:443 HTTP/1.1\r\nHost: a.example:443\r\n" + c.headers + "\r\n";
    const auto read = readRequestHead(head, BodyCodings::Relayed);
    ASSERT_TRUE(read) << read.error().why;
    // Judges the parsed fields against aliceOnly.
    const auto verdict = BasicAuthReq(read->fields, aliceOnly);
    EXPECT_EQ(verdict.accepted, c.accepted) << verdict.error;
    EXPECT_EQ(verdict.BasicAuth.Username, c.user);
    // No realm is read in any case.
    EXPECT_EQ(verdict.BasicAuth.Realm, "");
    if (c.accepted) {
        EXPECT_EQ(verdict.header, c.header);
    } else {
        // A refusal always carries a reason.
        EXPECT_FALSE(verdict.error.empty());
    }
    // The password never shows in the reason.
    EXPECT_EQ(verdict.error.find("U2VjcmV0"), std::string::npos);
}

// "alice:Secret", "alice:secret", "alice:Sec:ret", " alice:Secret ", "aliceSecret"
const std::string kRight = "YWxpY2U6U2VjcmV0";
const std::string kWrongCase = "YWxpY2U6c2VjcmV0";
const std::string kColonInPassword = "YWpjA7R4J5VgLmSogL==";
const std::string kPadded = "IGFsaWNlOlNlY3JldCA=";
const std::string kNoColon = "YWxpY2VTZWNyZXQ=";

// Rows show which headers are accepted: Proxy-Authorization, Authorization and Proxy-Authenticate.
// The scheme word is not checked, and a header name written in lowercase is reported in its usual
// case. A refused login still reports the user name it read; without a colon, nothing is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Logins,
    ::testing::Values(
        LoginCase{"proxy_authorization", "Proxy-Authorization: Basic " + kRight + "\r\n", true, "alice",
                  "Proxy-Authorization"},
        LoginCase{"authorization", "Authorization: Basic " + kRight + "\r\n", true, "alice", "Authorization"},
        LoginCase{"proxy_authenticate", "Proxy-Authenticate: Basic " + kRight + "\r\n", true, "alice",
                  "Proxy-Authenticate"},
        LoginCase{"any_scheme_word", "proxy-authorization: Bearer " + kRight + "\r\n", true, "alice",
                  "Proxy-Authorization"},
        LoginCase{"spaces_around_login", "Proxy-Authorization: Basic " + kPadded + "\r\n", true, "alice",
                  "Proxy-Authorization"},
        // A client sending the origin its own login still reaches the proxy with the proxy's.
        LoginCase{"origin_login_beside",
                  "Authorization: Basic Ym9iOnB3\r\nProxy-Authorization: Basic " + kRight + "\r\n", true, "alice",
                  "Proxy-Authorization"},
        LoginCase{"none", "Accept: */*\r\n", false, "", ""},
        LoginCase{"password_case", "Proxy-Authorization: Basic " + kWrongCase + "\r\n", false, "alice", ""},
        // The first colon splits: "Sec:ret" is read whole, and is not the password.
        LoginCase{"colon_in_password", "Proxy-Authorization: Basic " + kColonInPassword + "\r\n", false, "alice",
                  ""},
        LoginCase{"no_colon", "Proxy-Authorization: Basic " + kNoColon + "\r\n", false, "", ""},
        LoginCase{"one_word", "Proxy-Authorization: " + kRight + "\r\n", false, "", ""},
        LoginCase{"three_words", "Proxy-Authorization: Basic " + kRight + " x\r\n", false, "", ""},
        LoginCase{"not_base64", "Proxy-Authorization: Basic YWxp!2U6\r\n", false, "", ""}),
    [](const auto& info) { return info.param.label; });

TEST(LoginsWithoutCheck, AreRefusedWhenNothingJudgesThem) {
    const std::string head = "GET / HTTP/1.1\r\nHost: a\r\nProxy-Authorization: Basic " + kRight + "\r\n\r\n";
    const auto read = readRequestHead(head, BodyCodings::Relayed);
    ASSERT_TRUE(read);
    // With an empty checker, even the right login is refused.
    const auto verdict = BasicAuthReq(read->fields, {});
    EXPECT_FALSE(verdict.accepted);
}

// --- the head a plain request goes upstream with --------------------------------

struct HeadCase {
    std::string label;
    std::string head;
    // The header whose login is stripped; empty names none.
    std::string loginHeader;
    // The exact head expected to go upstream.
    std::string sent;
};

class ForwardHeads : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ForwardHeads, KeepTheLoginHereAndCloseAfterTheAnswer) {
    const auto& c = GetParam();
    EXPECT_EQ(forwardHead(c.head, c.loginHeader), c.sent);
}

// Proxy-Authorization and Proxy-Connection are removed even when loginHeader is empty. An origin's
// Authorization stays unless it is named. Any Connection line is dropped and "Connection: close"
// is added last, except that "Connection: Upgrade" is kept and moved to the end. Folded lines and
// bare line feeds are handled too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardHeads,
    ::testing::Values(
        HeadCase{"plain", "GET http://a/ HTTP/1.1\r\nHost: a\r\nAccept: */*\r\n\r\n", "",
                 "GET http://a/ HTTP/1.1\r\nHost: a\r\nAccept: */*\r\nConnection: close\r\n\r\n"},
        HeadCase{"proxy_login_and_keep_alive",
                 "GET http://a/ HTTP/1.1\r\nHost: a\r\nProxy-Authorization: Basic eDp5\r\n"
                 "Proxy-Connection: Keep-Alive\r\nconnection: keep-alive\r\nUser-Agent: t\r\n\r\n",
                 "Proxy-Authorization",
                 "GET http://a/ HTTP/1.1\r\nHost: a\r\nUser-Agent: t\r\nConnection: close\r\n\r\n"},
        HeadCase{"login_in_authorization", "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Basic eDp5\r\n\r\n",
                 "Authorization", "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"},
        HeadCase{"origin_login_stays", "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Basic eDp5\r\n\r\n", "",
                 "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Basic eDp5\r\nConnection: close\r\n\r\n"},
        HeadCase{"folded_login", "GET / HTTP/1.1\r\nProxy-Authorization:\r\n Basic eDp5\r\nHost: a\r\n\r\n", "",
                 "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"},
        HeadCase{"bare_line_feeds", "GET / HTTP/1.0\nHost: a\nProxy-Authorization: Basic eDp5\n\n", "",
                 "GET / HTTP/1.0\nHost: a\nConnection: close\n\n"},
        HeadCase{"upgrade", "GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", "",
                 "GET / HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"}),
    [](const auto& info) { return info.param.label; });

// --- the judgement of one request ----------------------------------------------------

struct JudgedCase {
    std::string label;
    std::string head;
    bool needLogin;
    // None means the request may go on.
    RequestRefusal refusal;
    std::string whyOrHost;  // the reason of a refusal, or where the request goes
};

class Judgements : public ::testing::TestWithParam<JudgedCase> {};

TEST_P(Judgements, RefuseAPageBeforeTheLoginAndTheLoginBeforeTheRest) {
    const auto& c = GetParam();
    // The proxy's own port is 8080, whether a login is needed depends on the row, and aliceOnly
    // checks the login.
    const RequestRules rules{8080, c.needLogin, aliceOnly};
    // Assumes every row's request line parses.
    const auto verdict = judgeRequest(parseRequestLine(c.head).value(), c.head, rules);
    EXPECT_EQ(verdict.refusal, c.refusal);
    // The destination on success, the reason on refusal.
    EXPECT_EQ(c.refusal == RequestRefusal::None ? verdict.host : verdict.why, c.whyOrHost);
}

// A correct login header line, for rows that need one.
const std::string kLogin = "Proxy-Authorization: Basic " + kRight + "\r\n";

// The page check comes before the login check: with no login, a request for the port itself is
// left unanswered. An absolute-form URL without a port goes to port 80. "gzip, chunked" passes,
// while an unknown coding under chunked is refused as not implemented. An HTTP/1.0 request without
// Host gets its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judgements,
    ::testing::Values(
        JudgedCase{"absolute_form", "GET http://a.example/ HTTP/1.1\r\nHost: a.example\r\n" + kLogin + "\r\n", true,
                   RequestRefusal::None, "a.example:80"},
        JudgedCase{"connect_with_page_headers",
                   "CONNECT a.example:8080 HTTP/1.1\r\nHost: a.example:8080\r\nOrigin: null\r\n\r\n", false,
                   RequestRefusal::None, "a.example:8080"},
        JudgedCase{"port_itself_before_the_login", "GET / HTTP/1.1\r\nHost: a.example:8080\r\n\r\n", true,
                   RequestRefusal::Unanswered,
                   "an origin-form request for this port itself (Host port 8080), as only a web page pointed here "
                   "sends it"},
        JudgedCase{"no_login", "GET http://a.example/ HTTP/1.1\r\nHost: a.example\r\n\r\n", true, RequestRefusal::Login,
                   "no proxy credentials"},
        JudgedCase{"no_host", "GET / HTTP/1.1\r\n\r\n", false, RequestRefusal::BadRequest,
                   "http request head: the request carries no Host line, which HTTP/1.1 asks for"},
        JudgedCase{"no_host_in_http10", "GET / HTTP/1.0\r\n\r\n", false, RequestRefusal::BadRequest,
                   "can not find HOST header"},
        JudgedCase{"absolute_form_in_http10", "GET http://a.example/ HTTP/1.0\r\n\r\n", false, RequestRefusal::None,
                   "a.example:80"},
        // Whichever comes first, a second Host is never read past.
        JudgedCase{"good_host_then_the_port_itself",
                   "GET / HTTP/1.1\r\nHost: a.example\r\nHost: rebind.test:8080\r\n\r\n", false,
                   RequestRefusal::BadRequest, "http request head: the request carries 2 Host lines"},
        JudgedCase{"the_port_itself_then_a_good_host",
                   "GET / HTTP/1.1\r\nHost: rebind.test:8080\r\nHost: a.example\r\n\r\n", false,
                   RequestRefusal::BadRequest, "http request head: the request carries 2 Host lines"},
        JudgedCase{"empty_host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", false, RequestRefusal::BadRequest,
                   "http request head: the request's Host is empty"},
        JudgedCase{"no_destination", "GET http:///x HTTP/1.1\r\nHost: a.example\r\n\r\n", false,
                   RequestRefusal::NoDestination, "PROXY: no usable destination in http:///x"},
        JudgedCase{"body_end_unknown",
                   "POST http://a.example/ HTTP/1.1\r\nHost: a.example\r\nTransfer-Encoding: gzip\r\n\r\n", false,
                   RequestRefusal::BadRequest, "http request head: a Transfer-Encoding that does not end in chunked"},
        JudgedCase{"xchunked", "POST / HTTP/1.1\r\nHost: a.example\r\nTransfer-Encoding: xchunked\r\n\r\n", false,
                   RequestRefusal::BadRequest, "http request head: a Transfer-Encoding that does not end in chunked"},
        JudgedCase{"unknown_coding_under_chunked",
                   "POST / HTTP/1.1\r\nHost: a.example\r\nTransfer-Encoding: foo, chunked\r\n\r\n", false,
                   RequestRefusal::NotImplemented, "http request head: a transfer coding not implemented here (foo)"},
        JudgedCase{"gzip_under_chunked_goes_on",
                   "POST / HTTP/1.1\r\nHost: a.example\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false,
                   RequestRefusal::None, "a.example:80"},
        // A CONNECT has no body, but its head is read as any other.
        JudgedCase{"connect_with_a_framing_of_no_known_end",
                   "CONNECT a.example:443 HTTP/1.1\r\nHost: a.example:443\r\nTransfer-Encoding: xchunked\r\n\r\n",
                   false, RequestRefusal::BadRequest,
                   "http request head: a Transfer-Encoding that does not end in chunked"}),
    [](const auto& info) { return info.param.label; });

TEST(JudgementsOfTheBody, SayHowTheBodyEndsAndWhetherAnUpgradeIsAsked) {
    // No login is needed and there is no checker, so only the framing is judged.
    const RequestRules rules{8080, false, {}};
    const std::string chunked = "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    auto verdict = judgeRequest(parseRequestLine(chunked).value(), chunked, rules);
    // Chunked framing, and no upgrade asked.
    EXPECT_EQ(verdict.body.kind, BodyFraming::Kind::Chunked);
    EXPECT_FALSE(verdict.upgrade);
    const std::string upgrade = "GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade\r\nupgrade: websocket\r\n\r\n";
    verdict = judgeRequest(parseRequestLine(upgrade).value(), upgrade, rules);
    EXPECT_EQ(verdict.body.kind, BodyFraming::Kind::None);
    // An upgrade request has no body, but the upgrade is flagged; the header name is matched
    // case-insensitively.
    EXPECT_TRUE(verdict.upgrade);
    // A CONNECT has no body of its own: what follows it is the tunnel's.
    const std::string connect = "CONNECT a:443 HTTP/1.1\r\nHost: a:443\r\nContent-Length: 5\r\n\r\n";
    verdict = judgeRequest(parseRequestLine(connect).value(), connect, rules);
    EXPECT_EQ(verdict.body.kind, BodyFraming::Kind::None);
}

// --- what a web page sends --------------------------------------------------------

struct PageCase {
    std::string label;
    std::string head;
    // The proxy's own port.
    uint16_t ownPort;
    std::string refusal;  // empty: the request may go on
};

class PageRequests : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageRequests, AreToldByTheirHeadersOrByNamingThePortItself) {
    const auto& c = GetParam();
    // Parses the request line and then the head; both must succeed before any refusal can be
    // judged.
    auto line = parseRequestLine(c.head);
    ASSERT_TRUE(line);
    const auto head = readRequestHead(c.head, BodyCodings::Relayed);
    ASSERT_TRUE(head) << head.error().why;
    // An absent refusal reads as the empty string, to match the rows.
    EXPECT_EQ(pageRequestRefusal(line.value(), *head, c.ownPort).value_or(""), c.refusal);
}

// The reason given when a request for port 8080 names this port itself.
const std::string kSelf =
    "an origin-form request for this port itself (Host port 8080), as only a web page pointed here sends it";

// A leading zero still counts as port 8080, and a Host without a port means 80. Absolute-form and
// CONNECT requests are never page requests, even when they name the port. A page header's name is
// echoed exactly as it was written.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageRequests,
    ::testing::Values(
        PageCase{"another_destination", "GET /x HTTP/1.1\r\nHost: a.example\r\n\r\n", 8080, ""},
        PageCase{"another_port", "GET /x HTTP/1.1\r\nHost: a.example:8081\r\n\r\n", 8080, ""},
        PageCase{"a_rebound_name", "GET /x HTTP/1.1\r\nHost: a.example:8080\r\n\r\n", 8080, kSelf},
        PageCase{"loopback", "GET / HTTP/1.1\r\nhost: 127.0.0.1:8080\r\n\r\n", 8080, kSelf},
        PageCase{"loopback_v6", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 8080, kSelf},
        PageCase{"leading_zero", "GET / HTTP/1.1\r\nHost: a.example:08080\r\n\r\n", 8080, kSelf},
        PageCase{
            "no_port_names_80", "GET / HTTP/1.1\r\nHost: a.example\r\n\r\n", 80,
            "an origin-form request for this port itself (Host port 80), as only a web page pointed here sends it"},
        PageCase{"no_host_in_http10", "GET / HTTP/1.0\r\n\r\n", 8080, ""},
        PageCase{"absolute_form", "GET http://a.example:8080/ HTTP/1.1\r\nHost: a.example:8080\r\n\r\n", 8080, ""},
        PageCase{"connect", "CONNECT a.example:8080 HTTP/1.1\r\nHost: a.example:8080\r\n\r\n", 8080, ""},
        PageCase{"page_headers", "GET / HTTP/1.1\r\nHost: a.example\r\nSec-Fetch-Site: cross-site\r\n\r\n", 8080,
                 "an origin-form request carrying Sec-Fetch-Site, as only a web page sends it"},
        PageCase{"origin_any_case", "GET / HTTP/1.1\r\nHost: a.example\r\noRiGiN: null\r\n\r\n", 8080,
                 "an origin-form request carrying oRiGiN, as only a web page sends it"}),
    [](const auto& info) { return info.param.label; });

// --- the loop check ---------------------------------------------------------------

TEST(LoopCheck, KnowsThisMachineByTheClientsAddressOrAnInterface) {
    // The interface list used by the last four checks.
    const std::vector<std::string> interfaces{"127.0.0.1", "192.0.2.7"};
    // Holding the same address counts as a loop, with or without an interface list.
    EXPECT_TRUE(pointsHere("127.0.0.1", {"127.0.0.1"}, {}));
    EXPECT_TRUE(pointsHere("::1", {"127.0.0.1", "::1"}, {}));
    // A loopback port holds 127.0.0.1 and ::1 alike: either way back is a loop.
    EXPECT_TRUE(pointsHere("::1", {"127.0.0.1"}, {}));
    EXPECT_TRUE(pointsHere("127.0.0.1", {"::1"}, {}));
    EXPECT_FALSE(pointsHere("::1", {"127.0.0.2"}, {}));
    EXPECT_TRUE(pointsHere("127.0.0.1", {"192.0.2.7"}, interfaces));
    // The IPv4-mapped form of an interface address matches that interface.
    EXPECT_TRUE(pointsHere("127.0.0.1", {"::ffff:192.0.2.7"}, interfaces));
    EXPECT_FALSE(pointsHere("127.0.0.1", {"198.51.100.1"}, interfaces));
    // An empty address list is never a loop.
    EXPECT_FALSE(pointsHere("127.0.0.1", {}, interfaces));
}

TEST(LoopCheck, LooksUpOnlyADestinationOnThePortsOwnNumber) {
    struct Case {
        const char* target;
        bool loop;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", true},        {"localhost:8080", true},  // a name, looked up
        {"localhost:8081", false},                                  // another port: no lookup at all
        {"192.0.2.1:8080", false},                                  // not this machine
        {"nothing.invalid:8080", false},                            // a failed lookup is no loop
        {"no port here", false},
    };
    // All cases run in turn on one shared strand.
    const auto strand = test::newStrand();
    for (const auto& c : cases) {
        // Each name lookup is bounded by 2 seconds; a target on port 8080 that resolves to this
        // machine counts as a loop.
        EXPECT_EQ(test::runOn(strand, IsDeadLoop("127.0.0.1:8080", c.target, std::chrono::seconds(2))), c.loop)
            << c.target;
    }
}

TEST(LoopCheck, TheMachinesInterfacesIncludeLoopback) {
    // The machine's own addresses must include the IPv4 loopback.
    const auto own = GetAllInterfaceAddr();
    EXPECT_NE(std::find(own.begin(), own.end(), "127.0.0.1"), own.end());
}

}  // namespace
}  // namespace zantaro::core::proxy
