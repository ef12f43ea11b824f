// Ports the core keeps for later forwards. A held port is a socket bound so
// that it is the core's alone (bindExclusive in listen_address.h: no other
// account binds beside it or listens there) and that does not listen: a
// client dialling it is refused at once. A forward listens on that very
// socket, and the forward's end stops it listening again, so a port that
// counts as the user's never is without the core's socket, not even for a
// moment. On loopback the port is held at its twin too.
#pragma once

#include "listen_address.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace zantaro::core {

// Sockets bound to "host:port" (loopback when the host is empty) and its
// loopback twin that accept no connection; none when another socket stands
// in the way of either.
Expected<PortListeners, std::string> holdPort(std::string_view address);

// Lets a held port's sockets listen for the instance that serves them; empty
// on success, else the error text, and then neither half listens.
std::string startListening(const PortListeners& held, std::string_view address);

// Makes a forward's listeners stop listening, on their loop: the instance's
// accept loops end, clients waiting for an accept are reset, and the sockets
// stay bound as the port's held ones (new objects: the instance closes its
// own as it ends, which leaves these open). None when a socket was closed
// meanwhile; then no half is kept.
boost::asio::awaitable<PortListeners> stopListening(PortListeners listening);

}  // namespace zantaro::core
