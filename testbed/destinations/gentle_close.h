// How a destination ends a connection it has finished answering.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zantaro::testbed {

// Like any real server: closing while bytes from the client sit unread would
// make the kernel answer with a reset, which can overtake the last answer on
// its way (through a proxy, above all). So the sending side closes first and
// what the client still sends is read away until it finishes, for a second
// at most; then the socket closes.
boost::asio::awaitable<void> closeGently(boost::asio::ip::tcp::socket& socket);

}  // namespace zantaro::testbed
