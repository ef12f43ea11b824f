// Local listen addresses of the forwarded ports and the local API. The address
// format names the interface: "192.168.1.7:%d" listens on that address only;
// ":%d", the application's default, on loopback only, so that nothing reaches
// an open proxy or the API from the network unless the user asked for it.
#pragma once

#include "zantaro/expected.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zantaro::core {

// The format with "%d" replaced by the port; the text is never a printf format.
std::string formatListenAddress(std::string_view format, int64_t port);

// The endpoint to bind for "host:port": an empty host means loopback
// (127.0.0.1), a name is resolved.
Expected<boost::asio::ip::tcp::endpoint, std::string> listenEndpoint(std::string_view address);

// A listening TCP socket on "host:port" (loopback when the host is empty), on
// one of the core's connection loops.
using TcpListener = std::shared_ptr<boost::asio::ip::tcp::acceptor>;
Expected<TcpListener, std::string> openListener(std::string_view address);

}  // namespace zantaro::core
