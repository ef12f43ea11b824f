// A stand-in for the proxy service on loopback, for tests, benchmarks and
// demos: its REST API, upstream proxy servers (QUIC "prx" and direct SOCKS5 on
// one port number each), destinations, a seeded catalogue, scriptable faults
// and counters. Tests start one in-process:
//
//     testbed::Testbed tb;
//     tb.start();
//     auto proxy = tb.proxyOnUpstream(0);
//     tb.upstream(0).updateFaults([](auto& f) { f.refuseDatagrams = true; });
//
// It is test equipment and never part of the product.
#pragma once

#include "testbed/catalogue/catalogue.h"
#include "testbed/counters.h"
#include "testbed/destinations/destinations.h"
#include "testbed/downloads/archive_server.h"
#include "testbed/faults.h"
#include "testbed/rest/account_book.h"
#include "testbed/rest/request_log.h"
#include "testbed/rest/service_state.h"
#include "testbed/upstream/name_table.h"
#include "testbed/upstream/upstream_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::testbed {

// Names the upstreams resolve through their own table (a name stands for its
// destination whatever port the request gives).
namespace names {
inline constexpr const char* Echo = "echo.testbed";
inline constexpr const char* Http = "http.testbed";
inline constexpr const char* Bulk = "bulk.testbed";
inline constexpr const char* UdpEcho = "udp-echo.testbed";
// The core's connectivity test connects here on port 443: answered as
// reachable, every byte dropped, no network touched.
inline constexpr const char* ConnectivityTest = "www.google.com";
}  // namespace names

struct Options {
    std::string address = "127.0.0.1";  // or "::1"; loopback only
    uint16_t restPort = 0;              // 0: a free port
    size_t upstreams = 3;
    std::vector<uint16_t> upstreamPorts;  // one per upstream when given; 0 picks a free one
    DestinationPorts destinationPorts;
    size_t proxies = 300;
    uint64_t seed = 20240601;
    unsigned threads = 2;  // the shared loop (REST API, destinations); each upstream server has a thread of its own
};

class Router;
class RestServer;
class TlsIdentity;

class Testbed {
public:
    explicit Testbed(Options options = {});
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Binds every port and starts serving; throws when a port cannot be had.
    void start();
    // Stops serving and closes every socket; safe to call twice.
    void stop();
    bool running() const { return running_; }

    std::string restBaseUrl() const;  // "http://127.0.0.1:<port>"
    uint16_t restPort() const;

    size_t upstreamCount() const { return upstreams_.size(); }
    UpstreamServer& upstream(size_t index) { return *upstreams_.at(index); }

    Faults& faults() { return *faults_; }
    // Every rule and server fault dropped, the service configuration reset.
    void clearFaults();
    CounterSnapshot counters() const;  // every upstream summed
    void resetCounters();
    RequestLog& requestLog() { return *requestLog_; }
    ServiceState& service() { return *service_; }
    Catalogue& catalogue() { return *catalogue_; }
    // The accounts as they change: tokens issued, favourites, refunds; the
    // token-expiry mode.
    AccountBook& accounts() { return *accounts_; }
    NameTable& nameTable() { return *names_; }

    const Account& demoAccount() const { return catalogue_->demoAccount(); }
    // The `nth` seeded proxy carried by that upstream (online ones only when asked).
    const CatalogueProxy& proxyOnUpstream(size_t upstream, size_t nth = 0, bool onlineOnly = true) const;

    boost::asio::ip::tcp::endpoint echoEndpoint() const { return destinations_->echo(); }
    boost::asio::ip::tcp::endpoint httpEndpoint() const { return destinations_->http(); }
    boost::asio::ip::tcp::endpoint bulkEndpoint() const { return destinations_->bulk(); }
    boost::asio::ip::udp::endpoint udpEchoEndpoint() const { return destinations_->udpEcho(); }
    RequestLog& httpDestinationLog() { return destinations_->httpLog(); }

    // The update archives (see downloads/archive_server.h): the address of
    // "/updates/<path>", e.g. updateArchiveUrl("stall/valid.zip"). The
    // newest version's "url_update" names "valid.zip" until
    // service().setUpdateUrl() says otherwise.
    std::string updateArchiveUrl(const std::string& path) const;
    ArchiveServer& archiveServer() { return *archives_; }
    // The public key (64 hex digits) that verifies the "signed" archive's
    // manifest; its private half is made in this process and kept nowhere.
    std::string updatePublicKey() const;

    // Addresses, names and the demo account, as the control API's info route gives them.
    nlohmann::ordered_json info() const;
    // The same for a person: one line each.
    std::string describe() const;

private:
    Options options_;
    // Shared state first: it outlives the loop and every coroutine on it.
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<AccountBook> accounts_;
    std::unique_ptr<Faults> faults_;
    std::unique_ptr<RequestLog> requestLog_;
    std::unique_ptr<ServiceState> service_;
    std::unique_ptr<NameTable> names_;
    std::unique_ptr<TlsIdentity> tls_;
    std::vector<UpstreamAddress> upstreamAddresses_;
    std::shared_ptr<Router> router_;

    std::unique_ptr<boost::asio::io_context> io_;
    std::vector<std::unique_ptr<UpstreamServer>> upstreams_;
    std::unique_ptr<Destinations> destinations_;
    std::shared_ptr<RestServer> rest_;
    std::shared_ptr<ArchiveServer> archives_;
    uint16_t restPort_ = 0;
    std::vector<std::thread> threads_;
    bool running_ = false;
};

// Polls `condition` until it holds or `timeout` passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace zantaro::testbed
