/*
 * Runs one upstream's QUIC and SOCKS5 servers on a private one-thread io_context. The constructor
 * binds a TCP acceptor and a UDP socket on the same port number and hands both, with the shared
 * context, to the two servers. start() starts them and then runs the loop on a thread of its own.
 * release() stops and joins that thread and drops the servers before the loop itself.
 */
#include "testbed/upstream/upstream_server.h"

#include "testbed/upstream/quic_server.h"
#include "testbed/upstream/socks_server.h"

#include <boost/asio/executor_work_guard.hpp>

#include <stdexcept>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

constexpr int PortAttempts = 50;

// Each step runs only while `error` is still clear, so the caller sees the first failure.
// reuse_address lets a port still in TIME_WAIT be bound again.
tcp::acceptor listenTcp(asio::io_context& io, const tcp::endpoint& endpoint, boost::system::error_code& error) {
    tcp::acceptor acceptor(io);
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    return acceptor;
}

}  // namespace

UpstreamServer::UpstreamServer(size_t index, const asio::ip::address& address, uint16_t port, Faults& faults,
                               const NameTable& names, gnutls_certificate_credentials_t credentials)
    : context_(std::make_shared<UpstreamContext>(index, address, faults, names)),
      io_(std::make_unique<asio::io_context>(1)) {
    // The same number on UDP and TCP: take a free TCP port, then its UDP twin,
    // and try again when the twin is taken.
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        boost::system::error_code error;
        tcp::acceptor acceptor = listenTcp(*io_, tcp::endpoint(address, port), error);
        if (error) throw std::runtime_error("upstream " + std::to_string(index) + ": TCP port: " + error.message());
        // With port 0 this is the number the system picked, and the UDP socket must then match it.
        uint16_t chosen = acceptor.local_endpoint().port();
        udp::socket socket(*io_);
        socket.open(address.is_v4() ? udp::v4() : udp::v6(), error);
        if (!error) socket.bind(udp::endpoint(address, chosen), error);
        if (!error) {
            port_ = chosen;
            quic_ = std::make_shared<QuicServer>(std::move(socket), context_, credentials);
            socks_ = std::make_shared<SocksServer>(std::move(acceptor), context_);
            return;
        }
        // A fixed port has no other number to try, so a taken UDP twin is final and only port 0
        // loops.
        if (port != 0) throw std::runtime_error("upstream " + std::to_string(index) + ": UDP port: " + error.message());
    }
    throw std::runtime_error("upstream " + std::to_string(index) + ": no port free on both UDP and TCP");
}

UpstreamServer::~UpstreamServer() {
    release();
}

void UpstreamServer::start() {
    quic_->start();
    socks_->start();
    // release() joins this thread before resetting io_, so the raw pointer stays valid. The work
    // guard keeps run() going while nothing is pending, so only stop() ends it.
    thread_ = std::thread([io = io_.get()] {
        auto work = asio::make_work_guard(*io);
        io->run();
    });
}

void UpstreamServer::release() {
    // A second call finds io_ null and the thread not joinable, and does nothing.
    if (io_) io_->stop();
    if (thread_.joinable()) thread_.join();
    quic_.reset();
    socks_.reset();
    // The loop's pending work (connections, tunnels, their sockets) goes with it.
    io_.reset();
}

std::string UpstreamServer::address() const {
    // Port 8443 on ::1 gives "[::1]:8443".
    if (context_->address.is_v6()) return "[" + host() + "]:" + std::to_string(port_);
    return host() + ":" + std::to_string(port_);
}

void UpstreamServer::closeAllConnections(uint64_t code, std::string reason) {
    if (quic_) quic_->closeAllConnections(code, std::move(reason));
}

void UpstreamServer::resetAllStreams(uint64_t code) {
    if (quic_) quic_->resetAllStreams(code);
}

}  // namespace zantaro::testbed
