/*
 * Tests for turning ProxyConfig records into JSON text and back. Each record is written as one
 * compact object with its keys in a fixed order, and a list is written as an array. The decoder
 * returns an empty optional for text it cannot read, and it checks the type of each value.
 */
#include "mgr/proxy_config.h"

#include <gtest/gtest.h>

namespace zantaro::core {
namespace {

// Sets each of the 18 encoded fields to a non-default value, so a dropped, renamed or swapped key
// shows up in the comparisons below.
ProxyConfig sample() {
    ProxyConfig c;
    c.ProxyId = "42";
    c.Plan = "premium";
    c.CountryCode = "US";
    c.Username = "u";
    c.Password = "p";
    c.Address = ":60001";
    c.ProxyURL = "socks5://10.0.0.1:1080";
    c.BindingType = "http";
    c.Index = 60001;
    c.ClientCountryCode = "VN";
    c.IsOnline = true;
    c.City = "Dallas";
    c.PublicIp = "203.0.113.9";
    c.OriginProxyId = "42";
    c.ServerId = "srv";
    c.LastAutoRefresh = 1700000000000;
    c.CountAutoRefresh = 2;
    c.PrepareStartDate = 1700000010000;
    return c;
}

TEST(ProxyConfigJson, WritesAllKeysInFieldOrderWithoutWhiteSpace) {
    EXPECT_EQ(encodeProxyConfig(sample()),
              R"({"proxy_id":"42","plan":"premium","country_code":"US","username":"u","password":"p",)"
              R"("address":":60001","proxy_url":"socks5://10.0.0.1:1080","binding_type":"http","index":60001,)"
              R"("client_country_code":"VN","is_online":true,"city":"Dallas","public_ip":"203.0.113.9",)"
              R"("origin_id":"42","server_id":"srv","last_refresh":1700000000000,"count_refresh":2,)"
              R"("prepare_start_date":1700000010000})");
    // A default record still writes every key, with empty strings, zeros and false; no key is left
    // out.
    EXPECT_EQ(encodeProxyConfig(ProxyConfig{}),
              R"({"proxy_id":"","plan":"","country_code":"","username":"","password":"","address":"",)"
              R"("proxy_url":"","binding_type":"","index":0,"client_country_code":"","is_online":false,"city":"",)"
              R"("public_ip":"","origin_id":"","server_id":"","last_refresh":0,"count_refresh":0,)"
              R"("prepare_start_date":0})");
}

TEST(ProxyConfigJson, EmptyListIsNull) {
    // An empty list is written as null, not [].
    EXPECT_EQ(encodeProxyConfigs({}), "null");
    EXPECT_EQ(encodeProxyConfigs({sample()}), "[" + encodeProxyConfig(sample()) + "]");
}

TEST(ProxyConfigJson, RoundTripsAndReadsNull) {
    auto decoded = decodeProxyConfigs(encodeProxyConfigs({sample(), ProxyConfig{}}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], sample());
    EXPECT_EQ((*decoded)[1], ProxyConfig{});
    // The null written for an empty list decodes back to an empty list, not to a failure.
    auto none = decodeProxyConfigs("null");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ProxyConfigJson, RejectsForeignText) {
    // A value of the wrong JSON type in any key rejects the whole list, as does a top level that
    // is not an array.
    for (const char* text : {"", "{}", "[1]", "not json", R"([{"index":"60001"}])", R"([{"is_online":1}])"}) {
        EXPECT_FALSE(decodeProxyConfigs(text)) << text;
    }
    // Unknown keys are skipped, and missing keys keep their defaults.
    auto partial = decodeProxyConfigs(R"([{"index":7,"unknown":[1,2]}])");
    ASSERT_TRUE(partial);
    EXPECT_EQ((*partial)[0].Index, 7);
}

TEST(ProxyConfigJson, InvalidUtf8DoesNotBreakTheEncoding) {
    ProxyConfig c;
    c.City = "\xff\xfe";
    // Only checks that the city key survives; the bytes written for the invalid input are left
    // unchecked.
    EXPECT_NE(encodeProxyConfig(c).find("\"city\":\""), std::string::npos);
}

}  // namespace
}  // namespace zantaro::core
