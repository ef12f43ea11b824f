// Ports the core keeps for later forwards. A held port is bound, so no other
// program takes it, but not listening: a client that dials it is refused at
// once instead of waiting in a backlog that nothing accepts from. On
// loopback it is held at its twin too (listen_address.h).
#pragma once

#include "listen_address.h"

#include <string>
#include <string_view>

namespace zantaro::core {

// Sockets bound to "host:port" (loopback when the host is empty) and its
// loopback twin that accept no connection; none when another socket has
// either.
Expected<PortListeners, std::string> holdPort(std::string_view address);

// Turns a held port into listeners an instance can serve; empty on success,
// else the error text.
std::string startListening(const PortListeners& held, std::string_view address);

}  // namespace zantaro::core
