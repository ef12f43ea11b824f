/*
 * Builds and runs the loopback testbed. The constructor makes the shared state (catalogue,
 * accounts, faults, request log, service state, name table). start binds destinations, upstream
 * servers, the REST server and the archive server on one loopback address, then runs the shared
 * io_context on worker threads. stop ends the loop and drops the servers in the order that lets
 * pending coroutines release their sockets. The addresses that info and describe report exist only
 * after start.
 */
#include "testbed/testbed.h"

#include "testbed/downloads/archive_server.h"
#include "testbed/downloads/signed_archives.h"
#include "testbed/rest/app_routes.h"
#include "testbed/rest/control_routes.h"
#include "testbed/rest/rest_server.h"
#include "testbed/rest/router.h"
#include "testbed/rest/service_routes.h"
#include "testbed/upstream/tls_identity.h"

#include <boost/asio/executor_work_guard.hpp>

#include <sstream>
#include <stdexcept>

namespace zantaro::testbed {

namespace asio = boost::asio;

namespace {

// IPv6 addresses are bracketed so the port is not read as part of the address: ::1 and 8080 give
// "[::1]:8080".
std::string endpointText(const asio::ip::address& address, uint16_t port) {
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(port);
    return address.to_string() + ":" + std::to_string(port);
}

}  // namespace

Testbed::Testbed(Options options) : options_(std::move(options)) {
    if (options_.upstreams == 0) throw std::invalid_argument("the testbed needs at least one upstream server");
    if (!options_.upstreamPorts.empty() && options_.upstreamPorts.size() != options_.upstreams) {
        throw std::invalid_argument("give one upstream port per upstream server, or none");
    }
    // The catalogue is made first because the account book takes a reference to it, and its seed
    // fixes the proxies every upstream carries.
    catalogue_ = std::make_unique<Catalogue>(CatalogueOptions{options_.proxies, options_.upstreams, options_.seed});
    accounts_ = std::make_unique<AccountBook>(*catalogue_);
    faults_ = std::make_unique<Faults>(options_.upstreams);
    requestLog_ = std::make_unique<RequestLog>();
    service_ = std::make_unique<ServiceState>();
    names_ = std::make_unique<NameTable>();
}

Testbed::~Testbed() {
    stop();
}

void Testbed::start() {
    // A second call while the loop exists throws.
    if (running_ || io_) throw std::logic_error("a testbed starts once");
    boost::system::error_code parseError;
    // The error_code form does not throw. An unparsable address and a non-loopback one get the
    // same refusal.
    auto address = asio::ip::make_address(options_.address, parseError);
    // Demo logins and an open relay to loopback must never face a network.
    if (parseError || !address.is_loopback()) {
        throw std::invalid_argument("the testbed serves on a loopback address only, not \"" + options_.address + "\"");
    }
    tls_ = std::make_unique<TlsIdentity>();
    io_ = std::make_unique<asio::io_context>();

    // Destinations are bound first so their endpoints are in the name table before the upstream
    // servers, which take the table, are built.
    destinations_ = std::make_unique<Destinations>(io_->get_executor(), address, options_.destinationPorts);
    names_->add(names::Echo, {destinations_->echo(), std::nullopt, false});
    names_->add(names::Http, {destinations_->http(), std::nullopt, false});
    names_->add(names::Bulk, {destinations_->bulk(), std::nullopt, false});
    names_->add(names::UdpEcho, {std::nullopt, destinations_->udpEcho(), false});
    // The connectivity-test name has neither endpoint, only the flag that answers it as reachable.
    names_->add(names::ConnectivityTest, {std::nullopt, std::nullopt, true});

    for (size_t index = 0; index < options_.upstreams; ++index) {
        // Given ports are taken by upstream number; 0, or no list at all, lets the server pick a
        // free port.
        uint16_t port = options_.upstreamPorts.empty() ? 0 : options_.upstreamPorts[index];
        auto server = std::make_unique<UpstreamServer>(index, address, port, *faults_, *names_, tls_->credentials());
        // Each upstream accepts the logins of only those proxies the catalogue places on it.
        for (const CatalogueProxy* proxy : catalogue_->proxiesOfUpstream(index)) {
            server->addLogin(proxy->username, proxy->password);
        }
        // The HTTP and SOCKS ports are both the one port the server binds. Region and server id
        // count from 1: upstream 0 gets "testbed-1" and "upstream-1".
        upstreamAddresses_.push_back(UpstreamAddress{address.to_string(), server->port(), server->port(),
                                                     "testbed-" + std::to_string(index + 1),
                                                     "upstream-" + std::to_string(index + 1)});
        upstreams_.push_back(std::move(server));
    }

    router_ = std::make_shared<Router>();
    // The routes come after upstreamAddresses_ is filled, since the service routes keep a
    // reference to that vector.
    addServiceRoutes(*router_, *catalogue_, *accounts_, *service_, upstreamAddresses_);
    addAppRoutes(*router_, *catalogue_, *accounts_, *service_);
    addControlRoutes(*router_, *this);
    rest_ = std::make_shared<RestServer>(io_->get_executor(), asio::ip::tcp::endpoint(address, options_.restPort),
                                         router_, *faults_, *requestLog_);
    // Read back after binding, so a requested port 0 reports the port actually bound.
    restPort_ = rest_->port();
    archives_ = std::make_shared<ArchiveServer>(io_->get_executor(), asio::ip::tcp::endpoint(address, 0));
    // This needs archives_ bound first: updateArchiveUrl takes its port, and before that the URL
    // would carry port 0.
    service_->setUpdateUrl(updateArchiveUrl("valid.zip"));

    // Serving begins only after every socket is bound and the routes are in place, so a bind
    // failure throws before anything answers.
    destinations_->start();
    for (auto& server : upstreams_) server->start();
    rest_->start();
    archives_->start();
    // A thread count of 0 still gives one thread.
    unsigned threads = std::max(1u, options_.threads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([io = io_.get()] {
            // The work guard keeps run() from returning when the loop is briefly idle, so each
            // thread runs until io_->stop().
            auto work = asio::make_work_guard(*io);
            io->run();
        });
    }
    running_ = true;
}

void Testbed::stop() {
    // Without io_ the testbed was never started or is already stopped, so the destructor's call
    // after an explicit stop returns here.
    if (!io_) return;
    io_->stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    // The loop's pending coroutines still hold the servers; dropping our own
    // references first lets the loop's end take every socket with it.
    rest_.reset();
    // io_ is destroyed only after the servers are released.
    if (archives_) archives_->release();
    archives_.reset();
    for (auto& server : upstreams_) server->release();
    if (destinations_) destinations_->release();
    io_.reset();
    running_ = false;
}

std::string Testbed::restBaseUrl() const {
    // Before start, restPort_ is still 0 and so is the port in the URL.
    return "http://" + endpointText(asio::ip::make_address(options_.address), restPort_);
}

std::string Testbed::updatePublicKey() const {
    return archives::updatePublicKey();
}

std::string Testbed::updateArchiveUrl(const std::string& path) const {
    // Without the archive server (before start or after stop) the URL carries port 0.
    return "http://" + endpointText(asio::ip::make_address(options_.address), archives_ ? archives_->port() : 0) +
           "/updates/" + path;
}

uint16_t Testbed::restPort() const {
    return restPort_;
}

void Testbed::clearFaults() {
    faults_->clear();
    // The service configuration goes back to its defaults too, dropping every merged change.
    service_->resetConfig();
}

CounterSnapshot Testbed::counters() const {
    CounterSnapshot total;
    for (const auto& server : upstreams_) total += server->counters();
    return total;
}

void Testbed::resetCounters() {
    for (auto& server : upstreams_) server->resetCounters();
}

// nth counts only the proxies that pass the filter: with onlineOnly, nth 1 is the second online
// proxy, whatever offline ones come between. Fewer matches throw out_of_range.
const CatalogueProxy& Testbed::proxyOnUpstream(size_t upstream, size_t nth, bool onlineOnly) const {
    size_t seen = 0;
    for (const CatalogueProxy* proxy : catalogue_->proxiesOfUpstream(upstream)) {
        if (onlineOnly && !proxy->online) continue;
        // The post-increment compares the count before adding this proxy, so nth 0 returns the
        // first match.
        if (seen++ == nth) return *proxy;
    }
    throw std::out_of_range("no such proxy on upstream " + std::to_string(upstream));
}

nlohmann::ordered_json Testbed::info() const {
    nlohmann::ordered_json out;
    out["restBaseUrl"] = restBaseUrl();
    out["upstreams"] = nlohmann::ordered_json::array();
    for (const auto& server : upstreams_) {
        nlohmann::ordered_json entry;
        entry["index"] = server->index();
        entry["host"] = server->host();
        entry["port"] = server->port();
        entry["proxies"] = catalogue_->proxiesOfUpstream(server->index()).size();
        out["upstreams"].push_back(std::move(entry));
    }
    auto tcpText = [](const asio::ip::tcp::endpoint& endpoint) {
        return endpointText(endpoint.address(), endpoint.port());
    };
    // destinations_ is dereferenced, so info needs a started testbed.
    out["destinations"] = {
        {names::Echo, tcpText(destinations_->echo())},
        {names::Http, tcpText(destinations_->http())},
        {names::Bulk, tcpText(destinations_->bulk())},
        {names::UdpEcho, endpointText(destinations_->udpEcho().address(), destinations_->udpEcho().port())},
    };
    out["connectivityTest"] = std::string(names::ConnectivityTest) + ":443";
    // An empty path gives the "/updates/" prefix that describe extends with the modes and archive
    // names.
    out["updateArchives"] = updateArchiveUrl("");
    out["updatePublicKey"] = updatePublicKey();
    const Account& demo = demoAccount();
    out["demoAccount"] = {{"email", demo.email},
                          {"password", demo.password},
                          {"accessToken", demo.accessToken},
                          {"refreshToken", demo.refreshToken}};
    return out;
}

std::string Testbed::describe() const {
    // Built from info so the text and the control API's reply name the same addresses.
    auto data = info();
    std::ostringstream out;
    out << "REST base URL: " << data["restBaseUrl"].get<std::string>() << "\n";
    for (const auto& server : data["upstreams"]) {
        // The host is parsed again so that IPv6 hosts come out bracketed.
        out << "upstream " << server["index"].get<size_t>() << ": "
            << endpointText(asio::ip::make_address(server["host"].get<std::string>()), server["port"].get<uint16_t>())
            << " (QUIC \"prx\" on UDP, SOCKS5 with login on TCP), " << server["proxies"].get<size_t>() << " proxies\n";
    }
    out << "destination " << names::Echo << ": " << data["destinations"][names::Echo].get<std::string>()
        << " (TCP echo)\n";
    out << "destination " << names::Http << ": " << data["destinations"][names::Http].get<std::string>()
        << " (HTTP: /, /echo, /bytes/<n>, /keep-open/<path>)\n";
    out << "destination " << names::Bulk << ": " << data["destinations"][names::Bulk].get<std::string>()
        << " (TCP: \"SEND <n>\" or \"RECV <n>\")\n";
    out << "destination " << names::UdpEcho << ": " << data["destinations"][names::UdpEcho].get<std::string>()
        << " (UDP echo)\n";
    out << "connectivity test: " << data["connectivityTest"].get<std::string>() << " (answered as reachable)\n";
    out << "update archives: " << data["updateArchives"].get<std::string>()
        << "[nolength|slow|stall|reset|refuse/]<archive>.zip\n";
    out << "update signing key (public): " << data["updatePublicKey"].get<std::string>() << "\n";
    const auto& demo = data["demoAccount"];
    out << "demo account: " << demo["email"].get<std::string>() << " / " << demo["password"].get<std::string>()
        << " (access token " << demo["accessToken"].get<std::string>() << ")\n";
    return out.str();
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero timeout. With 5 ms sleeps between polls, a false result can come up to one poll plus one
// check after the timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zantaro::testbed
