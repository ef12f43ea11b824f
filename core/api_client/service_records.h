// The records the core exchanges with the service's REST API.
#pragma once

#include "api_client/json_fields.h"

#include <cstdint>
#include <string>

namespace zantaro::core::api {

// One proxy as the service lists it.
struct ProxyProxy {
    std::string CountryCode, CountryName, State, City, ZipCode, ProxyId, Ip, Isp, Id;
    static ProxyProxy decode(const Json& object);
};

// The upstream proxy server that carries a proxy.
struct ProxyServer {
    std::string Region, Ip, Username, Password;
    int64_t HttpPort = 0;
    int64_t SocksPort = 0;
    std::string ProxyId, Id;
    bool IsOnline = false;
    static ProxyServer decode(const Json& object);
};

// The result of a connect request.
struct ProxyConnect {
    ProxyProxy proxy;
    ProxyServer server;
    static ProxyConnect decode(const Json& object);
};

// What the connect requests give their callers: the server with the proxy's
// identity folded in.
struct ProxyConnectionServer {
    std::string Region, Ip, Username, Password;
    int64_t HttpPort = 0;
    int64_t SocksPort = 0;
    std::string ProxyId, Id;
    bool IsOnline = false;
    std::string PublicIp, City, CountryCode;

    static ProxyConnectionServer from(const ProxyConnect& connect);
};

// One entry of the account's Today or favourite list.
struct ProxyItem {
    std::string Id, ISP, Ip, ZipCode, City, State, CountryName, CountryCode;
    static ProxyItem decode(const Json& object);
};

// The service's configuration for the core.
struct AppConfig {
    std::string DefaultProtocol;
    int64_t QuicPort = 0;
    int64_t NUmPort = 0;
    int64_t EnableAutoRouting = 0;
    bool DisableSocks5 = false;
    static AppConfig decode(const Json& object);
};

// A forward's identity in traffic reports.
struct ProxyInfo {
    std::string ProxyId;      // "proxy_url": the service's proxy id
    std::string PublicIp;     // "public_ip"
    std::string CountryCode;  // "country_code"
    std::string ServerIp;     // "server_ip": the upstream URL
    std::string UID;          // "uid": made per forward
    int64_t Session = 0;      // "session": ms since 1970 when the forward was made
};

// An instance's traffic counters.
struct ProxyMetric {
    int64_t Download = 0;     // bytes client -> upstream
    int64_t Upload = 0;       // bytes upstream -> client
    int64_t Stream = 0;       // relayed connections
    int64_t SessionTime = 0;  // "update_time", left out when 0
    int64_t BWUp = 0;
    int64_t BWDown = 0;
};

}  // namespace zantaro::core::api
