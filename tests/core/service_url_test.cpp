/*
 * Checks the rule for the service's address: https is taken for any host, but plain http only for
 * a loopback host, and only when the scheme is written in lowercase.
 */
#include "service_url.h"

#include <gtest/gtest.h>

namespace zantaro::core {
namespace {

TEST(ServiceUrl, HttpsAnywherePlainHttpOnlyOnLoopback) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://apis.zantaro.com", true},
        {"https://10.0.0.5:8443/api", true},
        {"http://127.0.0.1:5000", true},
        {"http://127.8.9.1", true},
        {"http://[::1]:5000", true},
        {"http://localhost", true},
        {"http://localhost.evil.example", false},
        {"http://user@127.0.0.1.evil.example", false},
        {"http://10.0.0.5", false},
        {"https://", false},
        {"HTTP://127.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedServiceUrl(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace zantaro::core
