// Forwarding proxies of the service to local ports: one given proxy to one
// port, a filtered selection to a window of ports, or the account's Today or
// favourite list to a window of ports.
#pragma once

#include "api_client/service_records.h"
#include "core_error.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zantaro::core {

// A forward the duplicate sweep ended: its port, and the port its upstream
// proxy went to.
struct EndedForward {
    int64_t port = 0;
    int64_t movedTo = 0;
    friend bool operator==(const EndedForward&, const EndedForward&) = default;
};

// Adds `next` to `ended`; an earlier entry whose proxy went to `next`'s
// port now names where the proxy went on from there.
void noteEnded(std::vector<EndedForward>& ended, EndedForward next);
// "60003 (its proxy went to 60010)" for each entry.
std::vector<std::string> describeEach(const std::vector<EndedForward>& ended);

struct ListForwardResult {
    std::vector<std::string> endpoints;  // "127.0.0.1:<port>" for each bound port
    std::vector<int64_t> ports;          // the port of each endpoint
    std::vector<api::ProxyConnectionServer> entries;
    int64_t sought = 0;  // how many proxies the service was asked for: the free ports of the window
    int64_t window = 0;  // the ports of the window, free or not: the count the request is told against
    std::string error;
    // With the error: why nothing was forwarded, in words for the log.
    std::string failure;
    // Set with the error when every port of the window waits for a saved
    // forward: "port 60003 is kept for ..." for each, as a single forward
    // to such a port is refused.
    std::string kept;
    // What kept ports of the window from being bound: "60003 (not free:
    // held by nginx (pid 812))", "60005 (bind_port_error@...)".
    std::vector<std::string> refused;
    // The ports of the window another socket had; who holds them is learnt
    // once the ports that could serve did.
    std::vector<int64_t> busy;
    // Older forwards of the same upstream proxies that this one ended,
    // ports of this request whose proxy a later port took included.
    std::vector<EndedForward> ended;
};

// One line for a list request: the ports it forwarded of those it sought
// and why others were not, or why it forwarded none. Its caller says it,
// once for the request, however many lists it took (the local API's named
// ports take one each).
void tellListOutcome(const ListForwardResult& result);

// What the service's shortfall was, when it gave fewer proxies than the
// request had free ports for; empty otherwise, and after an error.
std::string shortfallOf(const ListForwardResult& result);

// Leaves out the bound ports whose forward ended since (a later bind moved
// its proxy to another port, which `ended` names), and names each other one
// at the address it listens at now (a format change between two binds of a
// list moved the first), so a result names where each proxy is now.
void dropEndedForwards(ListForwardResult& result);

struct ListFilter {
    std::string countryCode, state, city, isp, zipCode, plan;
};

// Starts a single forward on a task of its own; its outcome goes to the
// application as an update or a proxy-error packet.
bool CreateLocalProxy(int64_t port, std::string proxyId, std::string clientCountryCode, std::string plan);
// The single forward itself: a PortWaiting, ReqProxyConfig, CreateProxy or
// BindPort error when it fails.
boost::asio::awaitable<CoreResult<void>> SyncCreateLocalProxy(int64_t port, std::string proxyId,
                                                              std::string clientCountryCode, std::string plan);

// A start port or a number of 0 or less stands for the configured one. The
// service is asked with no lock held; each entry then binds under the
// manager lock, at the address format and in the range in force as it binds.
boost::asio::awaitable<ListForwardResult> CreateListLocal(std::string key, ListFilter filter, int64_t number,
                                                          int64_t startPort);
// List mode 0 forwards the Today list, any other mode the favourites.
boost::asio::awaitable<ListForwardResult> CreateListLocalToday(int64_t listMode, std::string key, ListFilter filter,
                                                               int64_t number, int64_t startPort);
boost::asio::awaitable<ListForwardResult> CreateListLocalTodayIndex(int64_t listMode, std::string key,
                                                                    ListFilter filter, int64_t number,
                                                                    int64_t startPort, int64_t index);

// "http://ip:httpPort" when the server tech is "http", else "socks5://ip:socksPort".
std::string upstreamUrlFor(const api::ProxyConnectionServer& entry);
// What a list forward reports for a bound port.
std::string endpointFor(const std::string& localAddress);

}  // namespace zantaro::core
