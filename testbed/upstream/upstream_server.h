// One upstream proxy server of the stand-in service: a QUIC server (ALPN
// "prx") on a UDP port and a SOCKS5 server with RFC 1929 login on the TCP port
// of the same number. It serves the seeded proxies assigned to it, each with
// its own login. The server (its QUIC connections, SOCKS5 clients and their
// tunnels) runs on a thread of its own, as a proxy server's event loop does:
// handing each packet and each tunnel step between the threads of a shared
// loop cost more than the work on it.
#pragma once

#include "testbed/catalogue/catalogue.h"
#include "testbed/counters.h"
#include "testbed/faults.h"
#include "testbed/upstream/upstream_context.h"

#include <boost/asio/io_context.hpp>

#include <gnutls/gnutls.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::testbed {

class QuicServer;
class SocksServer;

class UpstreamServer {
public:
    // Port 0 picks a number free for both UDP and TCP.
    UpstreamServer(size_t index, const boost::asio::ip::address& address, uint16_t port, Faults& faults,
                   const NameTable& names, gnutls_certificate_credentials_t credentials);
    ~UpstreamServer();

    void start();
    // Stops the server's thread and drops its sockets (before their loop
    // goes); counters and settings stay readable.
    void release();

    size_t index() const { return context_->index; }
    uint16_t port() const { return port_; }
    std::string host() const { return context_->address.to_string(); }
    // "host:port" (brackets around an IPv6 host), as a client dials it.
    std::string address() const;

    CounterSnapshot counters() const { return context_->counters.snapshot(); }
    void resetCounters() { context_->counters.reset(); }

    void addLogin(const std::string& username, const std::string& password) {
        context_->logins.add(username, password);
    }

    ServerFaults faults() const { return context_->faults.server(index()); }
    void setFaults(ServerFaults faults) { context_->faults.setServer(index(), std::move(faults)); }
    void updateFaults(const std::function<void(ServerFaults&)>& change) {
        context_->faults.updateServer(index(), change);
    }

    // Scripted actions on the QUIC connections of the moment.
    void closeAllConnections(uint64_t code, std::string reason = {});
    void resetAllStreams(uint64_t code);

private:
    std::shared_ptr<UpstreamContext> context_;
    std::unique_ptr<boost::asio::io_context> io_;
    std::thread thread_;
    uint16_t port_ = 0;
    std::shared_ptr<QuicServer> quic_;
    std::shared_ptr<SocksServer> socks_;
};

}  // namespace zantaro::testbed
