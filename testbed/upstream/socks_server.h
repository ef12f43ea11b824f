// The direct path of an upstream server: SOCKS5 over TCP with the RFC 1929
// login, on the same port number as its QUIC server. After the login the
// tunnel is served exactly as a QUIC stream is.
#pragma once

#include "testbed/upstream/upstream_context.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace zantaro::testbed {

class SocksServer : public std::enable_shared_from_this<SocksServer> {
public:
    SocksServer(boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<UpstreamContext> upstream);

    void start();

private:
    boost::asio::awaitable<void> acceptLoop();

    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<UpstreamContext> upstream_;
};

}  // namespace zantaro::testbed
