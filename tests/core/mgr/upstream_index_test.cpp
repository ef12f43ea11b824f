// The index that finds the older forwards of an upstream proxy: by the proxy
// id a record keeps or by its origin id, following records that change.
#include "mgr/upstream_index.h"

#include <gtest/gtest.h>

namespace zantaro::core {
namespace {

using Ports = std::vector<int64_t>;

ProxyConfig record(const std::string& proxyId, const std::string& originId) {
    ProxyConfig config;
    config.ProxyId = proxyId;
    config.OriginProxyId = originId;
    return config;
}

TEST(UpstreamIndex, FindsTheForwardsOfAProxyByItsIdOrItsOrigin) {
    UpstreamIndex index;
    const ProxyConfig listed = record("api", "p1");
    const ProxyConfig single = record("p1", "p1");
    const ProxyConfig other = record("api", "p2");
    const ProxyConfig noOrigin = record("p3", "");
    index.update(60003, &listed);
    index.update(60001, &single);
    index.update(60002, &other);
    index.update(60004, &noOrigin);
    const struct {
        std::string proxyId;
        Ports ports;
    } cases[] = {
        {"p1", {60001, 60003}},
        {"api", {60002, 60003}},
        {"p2", {60002}},
        {"p3", {60004}},
        {"p9", {}},
        // An empty id names no origin: a record without one is not its forward.
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxyId);
        EXPECT_EQ(index.portsOf(c.proxyId), c.ports);
    }
}

TEST(UpstreamIndex, FollowsARecordThatChangesOrGoes) {
    UpstreamIndex index;
    const ProxyConfig before = record("api", "p1");
    const ProxyConfig refreshed = record("api", "p2");
    index.update(60001, &before);
    index.update(60002, &before);
    index.update(60001, &refreshed);
    EXPECT_EQ(index.portsOf("p1"), Ports{60002});
    EXPECT_EQ(index.portsOf("p2"), Ports{60001});

    index.update(60002, nullptr);
    EXPECT_EQ(index.portsOf("p1"), Ports{});
    EXPECT_EQ(index.portsOf("api"), Ports{60001});
    index.update(60002, nullptr);  // nothing there: nothing changes
    EXPECT_EQ(index.portsOf("api"), Ports{60001});

    index.clear();
    EXPECT_EQ(index.portsOf("api"), Ports{});
    EXPECT_EQ(index.portsOf("p2"), Ports{});
}

}  // namespace
}  // namespace zantaro::core
