// A forward of a seeded proxy on a local port, as a run of the core saves it
// in its data file: what tests write for a later run to restore.
#pragma once

#include "mgr/proxy_config.h"
#include "testbed/testbed.h"

#include <cstdint>
#include <string>

namespace zantaro::test {

inline core::ProxyConfig savedForward(testbed::Testbed& testbed, const testbed::CatalogueProxy& proxy, int64_t port) {
    core::ProxyConfig saved;
    saved.ProxyId = proxy.id;
    saved.Plan = std::to_string(proxy.plan);
    saved.CountryCode = proxy.countryCode;
    saved.Username = proxy.username;
    saved.Password = proxy.password;
    saved.Address = ":" + std::to_string(port);  // the application's default address format
    saved.ProxyURL = "socks5://" + testbed.upstream(proxy.upstream).address();
    saved.BindingType = "sock";
    saved.Index = port;
    saved.IsOnline = true;
    saved.City = proxy.city;
    saved.PublicIp = proxy.ip;
    saved.OriginProxyId = proxy.objectId;
    return saved;
}

}  // namespace zantaro::test
