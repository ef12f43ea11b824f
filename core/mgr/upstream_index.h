// Which ports keep a forward of which upstream proxy, so a new forward finds
// the older forwards of its proxy without walking every record: with
// thousands of ports, a forward costs the same as the first one did.
#pragma once

#include "mgr/proxy_config.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zantaro::core {

class UpstreamIndex {
public:
    // The port now keeps `record`, or nothing (null); either replaces what
    // the index had for it.
    void update(int64_t port, const ProxyConfig* record);
    void clear();

    // The ports whose record names the proxy: as its proxy id, or (a
    // non-empty id) as the origin id a forward keeps, in ascending order.
    std::vector<int64_t> portsOf(const std::string& proxyId) const;

private:
    struct Keys {
        std::string proxyId;
        std::string originId;
    };
    using Ports = std::unordered_map<std::string, std::set<int64_t>>;

    static void add(Ports& ports, const std::string& key, int64_t port);
    static void remove(Ports& ports, const std::string& key, int64_t port);

    std::map<int64_t, Keys> keysOf_;
    Ports byProxyId_;
    Ports byOriginId_;
};

}  // namespace zantaro::core
