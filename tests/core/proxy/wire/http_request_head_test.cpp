#include "proxy/wire/http_request_head.h"
#include "utils/base64.h"

#include <gtest/gtest.h>

namespace zantaro::core {
namespace {

// --- where a head ends, and what is refused before it does -------------------

struct ScanCase {
    std::string label;
    std::string received;
    proxy::ParseStatus status;
    size_t size;  // with Done
    std::string error;
};

class HeadScanning : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HeadScanning, FindsTheEndOrTheFault) {
    const auto& c = GetParam();
    const auto scan = scanRequestHead(c.received);
    EXPECT_EQ(scan.status, c.status);
    if (c.status == proxy::ParseStatus::Done) {
        EXPECT_EQ(scan.consumed, c.size);
        EXPECT_EQ(scan.value.bytes, c.received.substr(0, c.size));
    }
    EXPECT_EQ(scan.error, c.error);
}

const std::string kConnect = "CONNECT a.example:443 HTTP/1.1\r\nHost: a.example:443\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadScanning,
    ::testing::Values(
        ScanCase{"whole", kConnect, proxy::ParseStatus::Done, kConnect.size(), ""},
        ScanCase{"body_behind", kConnect + "early", proxy::ParseStatus::Done, kConnect.size(), ""},
        ScanCase{"no_headers", "GET http://a/ HTTP/1.0\r\n\r\n", proxy::ParseStatus::Done, 26, ""},
        ScanCase{"bare_line_feeds", "GET / HTTP/1.1\nHost: a\n\n", proxy::ParseStatus::Done, 24, ""},
        ScanCase{"half_method", "GE", proxy::ParseStatus::NeedMore, 0, ""},
        ScanCase{"half_line", "GET http://a/ HTT", proxy::ParseStatus::NeedMore, 0, ""},
        ScanCase{"headers_going_on", "GET http://a/ HTTP/1.1\r\nHost: a\r\n", proxy::ParseStatus::NeedMore, 0, ""},
        ScanCase{"blank_line_half_in", "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r", proxy::ParseStatus::NeedMore, 0, ""},
        ScanCase{"tls_hello", std::string("\x16\x03\x01\x02\x00\x01", 6), proxy::ParseStatus::Invalid, 0,
                 std::string("http decoder data line err:\x16\x03\x01\x02\x00\x01", 33)},
        ScanCase{"one_word", "GET\r\n\r\n", proxy::ParseStatus::Invalid, 0, "http decoder data err:GET\r\n\r\n"},
        ScanCase{"empty_first_line", "\r\nGET / HTTP/1.1\r\n\r\n", proxy::ParseStatus::Invalid, 0,
                 "http decoder data err:\r\nGET / HTTP/1.1\r\n\r\n"},
        ScanCase{"method_not_a_token", "G(T / HTTP/1.1\r\n\r\n", proxy::ParseStatus::Invalid, 0,
                 "http decoder data err:G(T / HTTP/1.1\r\n\r\n"},
        ScanCase{"long_text_cut_at_50", std::string(60, 'x') + "\x01", proxy::ParseStatus::Invalid, 0,
                 "http decoder data line err:" + std::string(50, 'x')},
        ScanCase{"endless_line", "GET /" + std::string(kMaxRequestHead, 'a'), proxy::ParseStatus::Invalid, 0,
                 "http request head too large"},
        ScanCase{"header_flood", "GET / HTTP/1.1\r\n" + std::string(kMaxRequestHead, 'h'), proxy::ParseStatus::Invalid,
                 0, "http request head too large"}),
    [](const auto& info) { return info.param.label; });

TEST(HeadScanningLimit, AHeadEndingJustAtTheLimitIsTakenOneByteMoreIsNot) {
    const std::string line = "GET / HTTP/1.1\r\nX: ";
    const std::string fits = line + std::string(kMaxRequestHead - line.size() - 4, 'v') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), kMaxRequestHead);
    EXPECT_EQ(scanRequestHead(fits).status, proxy::ParseStatus::Done);
    const std::string over = line + std::string(kMaxRequestHead - line.size() - 3, 'v') + "\r\n\r\n";
    EXPECT_EQ(scanRequestHead(over).status, proxy::ParseStatus::Invalid);
    EXPECT_EQ(scanRequestHead(over).error, "http request head too large");
}

// --- request line and headers -------------------------------------------------

TEST(RequestLineReading, TakesTwoWordsAndUpperCasesTheMethod) {
    auto line = parseRequestLine("connect\t[2001:db8::1]:8443   HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line.value().Method, "CONNECT");
    EXPECT_EQ(line.value().hostOrURL, "[2001:db8::1]:8443");
}

// --- the destination ----------------------------------------------------------

struct TargetCase {
    std::string label;
    std::string head;
    std::string host;  // empty: no usable destination
};

// The value of a head's Host line, when it has one.
std::optional<std::string_view> hostLine(std::string_view head) {
    const size_t at = head.find("\r\nH");
    if (at == std::string_view::npos || head.substr(at + 2, 5).find(':') != 4) return std::nullopt;
    const size_t end = head.find("\r\n", at + 2);
    return trim(head.substr(at + 7, end - at - 7), " ");
}

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, NameTheHostAndPortTheRequestGoesTo) {
    const auto& c = GetParam();
    auto line = parseRequestLine(c.head);
    ASSERT_TRUE(line);
    auto target = requestTarget(line.value(), hostLine(c.head));
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(target.value(), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Targets,
    ::testing::Values(TargetCase{"connect_ip", "CONNECT 192.0.2.10 HTTP/1.1\r\n\r\n", "192.0.2.10:443"},
                      TargetCase{"connect_v6", "CONNECT [2001:db8::1] HTTP/1.1\r\n\r\n", "[2001:db8::1]:443"},
                      TargetCase{"connect_v6_port", "CONNECT [2001:db8::1]:8443 HTTP/1.1\r\n\r\n",
                                 "[2001:db8::1]:8443"},
                      TargetCase{"connect_name", "CONNECT a.example:8443 HTTP/1.1\r\n\r\n", "a.example:8443"},
                      TargetCase{"https_url_gets_80", "GET https://192.0.2.10/x HTTP/1.1\r\n\r\n", "192.0.2.10:80"},
                      TargetCase{"url_with_port", "POST http://a.example:8080/p?q HTTP/1.1\r\n\r\n", "a.example:8080"},
                      TargetCase{"url_with_login", "GET http://u:p@a.example/ HTTP/1.1\r\n\r\n", "a.example:80"},
                      TargetCase{"origin_form", "GET / HTTP/1.1\r\nHOST: 192.0.2.10:8080\r\n\r\n", "192.0.2.10:8080"},
                      TargetCase{"no_scheme", "GET a.example:80 HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"empty_host", "GET http:///x HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"port_too_big", "CONNECT a.example:99999 HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"port_zero", "CONNECT a.example:0 HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"port_not_digits", "CONNECT a.example:+80 HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"port_leading_zeros", "CONNECT a.example:00080 HTTP/1.1\r\n\r\n", "a.example:00080"},
                      TargetCase{"port_six_digits", "CONNECT a.example:000080 HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"port_empty", "CONNECT a.example: HTTP/1.1\r\n\r\n", ""},
                      TargetCase{"control_in_name", std::string("CONNECT a\x01z:443 HTTP/1.1\r\n\r\n"), ""},
                      TargetCase{"host_header_junk", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", ""},
                      TargetCase{"bracketed_name", "CONNECT [a.example]:443 HTTP/1.1\r\n\r\n", ""}),
    [](const auto& info) { return info.param.label; });

TEST(TargetsWithoutHost, AnOriginFormTargetNeedsTheHostHeader) {
    const std::string head = "GET / HTTP/1.0\r\nAccept: */*\r\n\r\n";
    auto target = requestTarget(parseRequestLine(head).value(), std::nullopt);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error(), "can not find HOST header");
}

TEST(DefaultPort, FollowsTheMethodNotTheScheme) {
    EXPECT_EQ(addPortIfNot("a", "CONNECT"), "a:443");
    EXPECT_EQ(addPortIfNot("a", "GET"), "a:80");
    EXPECT_EQ(addPortIfNot("a:1", "GET"), "a:1");
    EXPECT_EQ(addPortIfNot("[::1]", "GET"), "[::1]:80");
    EXPECT_EQ(addPortIfNot("[::1]:5", "GET"), "[::1]:5");
    EXPECT_EQ(addPortIfNot("", "GET"), ":80");
}

TEST(LoggedTarget, MasksAPasswordInTheUrl) {
    EXPECT_EQ(targetForLog("http://user:secret@a.example/x"), "http://user:***@a.example/x");
    EXPECT_EQ(targetForLog("http://a.example/x@y"), "http://a.example/x@y");
    EXPECT_EQ(targetForLog("http://user@a.example/"), "http://user@a.example/");
    EXPECT_EQ(targetForLog("a.example:443"), "a.example:443");
}

// --- base64 of Basic credentials ------------------------------------------------

TEST(Base64, DecodesPaddedStandardText) {
    EXPECT_EQ(decodeBase64("YWxpY2U6U2VjcmV0").value(), "alice:Secret");
    EXPECT_EQ(decodeBase64("YQ==").value(), "a");
    EXPECT_EQ(decodeBase64("YWI=").value(), "ab");
    EXPECT_EQ(decodeBase64("").value(), "");
    EXPECT_EQ(decodeBase64("+/+/").value(), "\xfb\xff\xbf");
}

TEST(Base64, NamesTheFirstByteThatCannotBelong) {
    EXPECT_EQ(decodeBase64("YWxp!2U6").error(), "illegal base64 data at input byte 4");
    EXPECT_EQ(decodeBase64("YWI").error(), "illegal base64 data at input byte 3");
    EXPECT_EQ(decodeBase64("Y===").error(), "illegal base64 data at input byte 1");
    EXPECT_EQ(decodeBase64("YQ==YQ==").error(), "illegal base64 data at input byte 2");
    EXPECT_EQ(decodeBase64("YQ=a").error(), "illegal base64 data at input byte 2");
    EXPECT_EQ(decodeBase64("YW_i").error(), "illegal base64 data at input byte 2");
}

}  // namespace
}  // namespace zantaro::core
