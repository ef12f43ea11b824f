// The one reading of a request head that every listener makes: a table of
// whole heads, each read as the forwarded ports read it (a coding under
// chunked passed on) and as the local API reads it (chunked alone).
#include "proxy/wire/http_head_reading.h"

#include <gtest/gtest.h>

#include <optional>

namespace zantaro::core {
namespace {

using Kind = BodyFraming::Kind;

struct ReadingCase {
    std::string label;
    std::string head;
    // Read: its Host ("-" for none), version and body framing.
    std::string host;
    bool http11 = true;
    Kind kind = Kind::None;
    uint64_t length = 0;
    // Refused: the status (400 or 501) and why; a `relayedStatus` other than
    // 0 is the forwarded ports' answer where it differs from the API's.
    unsigned status = 0;
    std::string why;
    unsigned relayedStatus = 0;
};

ReadingCase read(std::string label, std::string head, std::string host, Kind kind = Kind::None, uint64_t length = 0,
                 bool http11 = true) {
    return {std::move(label), std::move(head), std::move(host), http11, kind, length, 0, {}, 0};
}

ReadingCase refused(std::string label, std::string head, unsigned status, std::string why, unsigned relayed = 0) {
    ReadingCase c;
    c.label = std::move(label);
    c.head = std::move(head);
    c.status = status;
    c.why = std::move(why);
    c.relayedStatus = relayed;
    return c;
}

void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << c.label;
}

class HeadReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(HeadReadings, GiveOneHostAndOneBodyEndOrRefuse) {
    const auto& c = GetParam();
    for (const auto codings : {BodyCodings::ChunkedOnly, BodyCodings::Relayed}) {
        const bool relayed = codings == BodyCodings::Relayed;
        SCOPED_TRACE(relayed ? "relayed" : "chunked only");
        const auto result = readRequestHead(c.head, codings);
        const unsigned status = relayed && c.relayedStatus != 0 ? c.relayedStatus : c.status;
        if (status == 200 || (status == 0 && c.why.empty())) {
            ASSERT_TRUE(result) << result.error().why;
            if (status == 200) continue;  // read, the relayed way only
            EXPECT_EQ(result->host ? std::string(*result->host) : "-", c.host);
            EXPECT_EQ(result->http11, c.http11);
            EXPECT_EQ(result->body.kind, c.kind);
            EXPECT_EQ(result->body.length, c.length);
            continue;
        }
        ASSERT_FALSE(result) << "read, with Host " << std::string(result->host.value_or("-"));
        EXPECT_EQ(result.error().status, status);
        EXPECT_EQ(result.error().why, c.why);
    }
}

const std::string kGet = "GET / HTTP/1.1\r\n";
const std::string kPost = "POST /p HTTP/1.1\r\nHost: a\r\n";
const std::string kNotOneNumber = "a Content-Length that is not one number";
const std::string kNotChunked = "a Transfer-Encoding that does not end in chunked";
const std::string kNoHost = "the request carries no Host line, which HTTP/1.1 asks for";
const std::string kNotHostAndPort = "the request's Host is not a host and port";

INSTANTIATE_TEST_SUITE_P(
    Host, HeadReadings,
    ::testing::Values(read("one", kGet + "Host: a.example\r\n\r\n", "a.example"),
                      read("any_case_trimmed", kGet + "hOsT: \t 192.0.2.10:8080  \r\n\r\n", "192.0.2.10:8080"),
                      read("ipv6_and_port", kGet + "Host: [2001:db8::1]:80\r\n\r\n", "[2001:db8::1]:80"),
                      read("ipv6_zone", kGet + "Host: [fe80::1%25eth0]\r\n\r\n", "[fe80::1%25eth0]"),
                      read("empty_port", kGet + "Host: a.example:\r\n\r\n", "a.example:"),
                      read("name_with_sub_delims", kGet + "Host: a-b_c~d.e!f\r\n\r\n", "a-b_c~d.e!f"),
                      read("http10_without", "GET / HTTP/1.0\r\n\r\n", "-", Kind::None, 0, false),
                      read("http10_with", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", "a", Kind::None, 0, false),
                      read("empty_lines_before", "\r\n\r\n" + kGet + "Host: a\r\n\r\n", "a"),
                      refused("missing", kGet + "Accept: */*\r\n\r\n", 400, kNoHost),
                      refused("missing_in_connect", "CONNECT a.example:443 HTTP/1.1\r\n\r\n", 400, kNoHost),
                      refused("empty", kGet + "Host: \r\n\r\n", 400, "the request's Host is empty"),
                      refused("empty_in_http10", "GET / HTTP/1.0\r\nHost:\r\n\r\n", 400, "the request's Host is empty"),
                      refused("good_then_other", kGet + "Host: http.testbed\r\nHost: rebind.test:26600\r\n\r\n", 400,
                              "the request carries 2 Host lines"),
                      refused("other_then_good", kGet + "Host: rebind.test:26600\r\nHost: http.testbed\r\n\r\n", 400,
                              "the request carries 2 Host lines"),
                      refused("three_apart", kGet + "Host: a\r\nX: 1\r\nhost: a\r\nHOST: a\r\n\r\n", 400,
                              "the request carries 3 Host lines"),
                      refused("second_empty", kGet + "Host: a\r\nHost:\r\n\r\n", 400,
                              "the request carries 2 Host lines"),
                      refused("space_inside", kGet + "Host: a b\r\n\r\n", 400, kNotHostAndPort),
                      refused("login_in_it", kGet + "Host: user@a.example\r\n\r\n", 400, kNotHostAndPort),
                      refused("port_not_digits", kGet + "Host: a.example:80x\r\n\r\n", 400, kNotHostAndPort),
                      refused("only_a_port", kGet + "Host: :80\r\n\r\n", 400, kNotHostAndPort),
                      refused("bracket_not_closed", kGet + "Host: [::1\r\n\r\n", 400, kNotHostAndPort),
                      refused("bracketed_name", kGet + "Host: [a.example]\r\n\r\n", 400, kNotHostAndPort),
                      refused("bad_percent", kGet + "Host: a%zz\r\n\r\n", 400, kNotHostAndPort),
                      refused("a_path", kGet + "Host: a/b\r\n\r\n", 400, kNotHostAndPort)),
    [](const auto& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Shape, HeadReadings,
    ::testing::Values(
        refused("bare_line_feeds", "GET / HTTP/1.1\nHost: a\n\n", 400, "a line not ended by CR LF"),
        refused("one_bare_line_feed", kGet + "X: 1\nHost: a\r\n\r\n", 400, "a line not ended by CR LF"),
        refused("bare_carriage_return", kGet + "Host: a\rX: 1\r\n\r\n", 400, "a carriage return inside a line"),
        refused("two_words", "GET /\r\nHost: a\r\n\r\n", 400,
                "a request line that is not a method, a target and HTTP/1.0 or HTTP/1.1"),
        refused("version_two", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 400,
                "a request line that is not a method, a target and HTTP/1.0 or HTTP/1.1"),
        refused("space_before_colon", kGet + "Host : a\r\n\r\n", 400, "white space before the colon of Host"),
        refused("folded", kGet + "Host: a\r\nX-A: 1,\r\n 2\r\n\r\n", 400, "a field folded onto a further line"),
        refused("no_colon", kGet + "Host: a\r\nno colon here\r\n\r\n", 400, "a field line without a colon"),
        refused("name_not_a_token", kGet + "Host: a\r\nX(1): 2\r\n\r\n", 400, "a field name that is not a token"),
        refused("control_in_value", kGet + "Host: a\r\nX: 1\x01" + "2\r\n\r\n", 400, "a control character in X"),
        refused("no_end", kGet + "Host: a\r\n", 400, "a head without its empty line")),
    [](const auto& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Body, HeadReadings,
    ::testing::Values(
        read("none", kPost + "Accept: */*\r\n\r\n", "a"),
        read("length", kPost + "content-length: 12\r\n\r\n", "a", Kind::Length, 12),
        read("length_zero", kPost + "Content-Length: 0\r\n\r\n", "a", Kind::Length, 0),
        // One number in one field: a list of it, or a second field, is
        // framed two ways by two readers.
        refused("length_list_alike", kPost + "Content-Length: 7, 7\r\n\r\n", 400, kNotOneNumber),
        refused("length_field_twice_alike", kPost + "Content-Length: 7\r\nContent-Length:7\r\n\r\n", 400,
                kNotOneNumber),
        read("a_name_that_only_begins_alike", kPost + "Content-Length-X: 5\r\n\r\n", "a"),
        read("chunked", kPost + "Transfer-Encoding: chunked\r\n\r\n", "a", Kind::Chunked),
        read("chunked_any_case_in_a_list", kPost + "Transfer-Encoding: , CHUNKED ,\r\n\r\n", "a", Kind::Chunked),
        refused("lengths_that_differ", kPost + "Content-Length: 7\r\nContent-Length: 8\r\n\r\n", 400, kNotOneNumber),
        refused("length_list_that_differs", kPost + "Content-Length: 7, 8\r\n\r\n", 400, kNotOneNumber),
        refused("length_with_a_sign", kPost + "Content-Length: +7\r\n\r\n", 400, kNotOneNumber),
        refused("length_empty", kPost + "Content-Length:\r\n\r\n", 400, kNotOneNumber),
        refused("length_too_long", kPost + "Content-Length: 99999999999999999999\r\n\r\n", 400, kNotOneNumber),
        refused("xchunked", kPost + "Transfer-Encoding: xchunked\r\n\r\n", 400, kNotChunked),
        refused("chunked_then_identity", kPost + "Transfer-Encoding: chunked, identity\r\n\r\n", 400, kNotChunked),
        refused("chunked_then_gzip_in_a_later_field",
                kPost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", 400, kNotChunked),
        refused("chunked_with_a_parameter", kPost + "Transfer-Encoding: chunked;x=1\r\n\r\n", 400, kNotChunked),
        refused("empty_coding", kPost + "Transfer-Encoding:\r\n\r\n", 400, kNotChunked),
        refused("chunked_twice", kPost + "Transfer-Encoding: chunked, chunked\r\n\r\n", 400,
                "a Transfer-Encoding that names chunked more than once"),
        refused("both", kPost + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
                "both Transfer-Encoding and Content-Length"),
        refused("in_http10", "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
                "a Transfer-Encoding in an HTTP/1.0 request"),
        refused("space_before_the_colon", kPost + "Content-Length : 5\r\n\r\n", 400,
                "white space before the colon of Content-Length"),
        refused("folded", kPost + "Transfer-Encoding: gzip,\r\n chunked\r\n\r\n", 400,
                "a field folded onto a further line"),
        // A registered coding under chunked: the API decodes none, a forwarded
        // port passes the body on as it came.
        refused("gzip_under_chunked", kPost + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501,
                "a transfer coding not implemented here (gzip)", 200),
        refused("gzip_in_an_earlier_field", kPost + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
                501, "a transfer coding not implemented here (gzip)", 200),
        refused("unknown_under_chunked", kPost + "Transfer-Encoding: foo, chunked\r\n\r\n", 501,
                "a transfer coding not implemented here (foo)"),
        refused("identity_under_chunked", kPost + "Transfer-Encoding: identity, chunked\r\n\r\n", 501,
                "a transfer coding not implemented here (identity)"),
        refused("gzip_with_a_parameter", kPost + "Transfer-Encoding: gzip;q=1, chunked\r\n\r\n", 501,
                "a transfer coding not implemented here (gzip;q=1)")),
    [](const auto& info) { return info.param.label; });

TEST(HeadReadingFields, KeepTheirOrderAndFindTheFirstOfANameInAnyCase) {
    const std::string head = kGet + "Host: a\r\nX-Colon: a:b:c\r\nx-colon: second\r\nEmpty:\r\n\r\n";
    const auto result = readRequestHead(head, BodyCodings::Relayed);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->fields.size(), 4u);
    EXPECT_EQ(result->fields[1].name, "X-Colon");
    EXPECT_EQ(fieldValue(result->fields, "X-COLON").value_or("-"), "a:b:c");
    EXPECT_EQ(fieldValue(result->fields, "empty").value_or("-"), "");
    EXPECT_FALSE(fieldValue(result->fields, "Cookie"));
}

}  // namespace
}  // namespace zantaro::core
