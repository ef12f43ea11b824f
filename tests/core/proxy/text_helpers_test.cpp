/*
 * Checks the text helpers behind addresses: splitting host from port, parsing signed decimals,
 * taking host and port out of upstream URLs, putting a port into a listen-address format, and
 * turning that address into an endpoint. Failures come back as empty values, and the error text of
 * some is checked word for word.
 */
#include "listen_address.h"
#include "utils/host_port.h"
#include "utils/url_host.h"

#include <gtest/gtest.h>

namespace zantaro::core {
namespace {

TEST(SplitHostPort, SplitsAtTheLastColon) {
    auto split = splitHostPort("1.2.3.4:80");
    ASSERT_TRUE(split);
    EXPECT_EQ(split.value().host, "1.2.3.4");
    EXPECT_EQ(split.value().port, "80");
    // The brackets around an IPv6 host are dropped from the split host.
    split = splitHostPort("[::1]:53");
    ASSERT_TRUE(split);
    EXPECT_EQ(split.value().host, "::1");
    // An empty host still splits; the port stays text and is not checked here.
    split = splitHostPort(":60000");
    ASSERT_TRUE(split);
    EXPECT_EQ(split.value().host, "");
    EXPECT_EQ(split.value().port, "60000");
    EXPECT_EQ(splitHostPort("[::1]").error(), "address [::1]: missing port in address");
    EXPECT_EQ(splitHostPort("a]:1").error(), "address a]:1: unexpected ']' in address");
}

TEST(ParseDecimal, SignedDecimalsOnly) {
    EXPECT_EQ(parseDecimal("80"), 80);
    EXPECT_EQ(parseDecimal("+80"), 80);
    EXPECT_EQ(parseDecimal("-3"), -3);
    EXPECT_EQ(parseDecimal(""), std::nullopt);
    EXPECT_EQ(parseDecimal("--3"), std::nullopt);
    EXPECT_EQ(parseDecimal("8o"), std::nullopt);
    // A value too large for the result fails instead of wrapping.
    EXPECT_EQ(parseDecimal("99999999999999999999999"), std::nullopt);
}

TEST(UrlHost, TheHostAndPortOfAnUpstreamUrl) {
    EXPECT_EQ(urlHost("socks5://1.2.3.4:1080").value(), "1.2.3.4:1080");
    EXPECT_EQ(urlHost("http://1.2.3.4:8080/path?q").value(), "1.2.3.4:8080");
    // User info before '@' is dropped, while the IPv6 brackets stay in the joined host and port.
    EXPECT_EQ(urlHost("socks5://user:pw@[::1]:1080").value(), "[::1]:1080");
    EXPECT_FALSE(urlHost("socks5://1.2.3.4:port"));
    EXPECT_EQ(urlHost("socks5://1.2.3.4:x").error(), "parse \"socks5://1.2.3.4:x\": invalid port \":x\" after host");
    EXPECT_FALSE(urlHost("://1.2.3.4:80"));
    // A control character inside the host makes the URL fail.
    EXPECT_FALSE(urlHost("socks5://1.2.3.4\n:80"));
}

TEST(ListenAddress, TheFormatIsTextWithThePortInPlaceOfPercentD) {
    EXPECT_EQ(formatListenAddress(":%d", 60000), ":60000");
    EXPECT_EQ(formatListenAddress("127.0.0.1:%d", 60001), "127.0.0.1:60001");
    // Never a printf format: other conversions stay as they are.
    EXPECT_EQ(formatListenAddress("%s%n:%d", 5), "%s%n:5");
}

// No host, as the application's default format comes, is loopback: nothing
// listens on the network unless the user named an address.
TEST(ListenAddress, AnEmptyHostIsLoopback) {
    auto noHost = listenEndpoint(":60000");
    ASSERT_TRUE(noHost);
    EXPECT_EQ(noHost.value().address().to_string(), "127.0.0.1");
    EXPECT_EQ(noHost.value().port(), 60000);
    auto every = listenEndpoint("0.0.0.0:60000");
    ASSERT_TRUE(every);
    EXPECT_TRUE(every.value().address().is_unspecified());  // only when asked for
    auto loopback = listenEndpoint("127.0.0.1:60001");
    ASSERT_TRUE(loopback);
    EXPECT_TRUE(loopback.value().address().is_loopback());
    // A port name is not looked up: only a numeric port gives an endpoint.
    EXPECT_FALSE(listenEndpoint("127.0.0.1:http"));
}

}  // namespace
}  // namespace zantaro::core
