// Local listen addresses of the forwarded ports. The address format names the
// interface: ":%d" listens on every interface, "127.0.0.1:%d" on loopback only.
#pragma once

#include "utils/outcome.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zantaro::core {

// The format with "%d" replaced by the port; the text is never a printf format.
std::string formatListenAddress(std::string_view format, int64_t port);

// The endpoint to bind for "host:port": an empty host means every interface
// (IPv6 and IPv4), a name is resolved.
Outcome<boost::asio::ip::tcp::endpoint> listenEndpoint(std::string_view address);

// A listening TCP socket on "host:port" (every interface, IPv6 and IPv4, when
// the host is empty), on a strand of the core's loop.
using TcpListener = std::shared_ptr<boost::asio::ip::tcp::acceptor>;
Outcome<TcpListener> openListener(std::string_view address);

}  // namespace zantaro::core
