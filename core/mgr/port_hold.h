// Ports the core keeps for later forwards. A held port is bound, so no other
// program takes it, but not listening: a client that dials it is refused at
// once instead of waiting in a backlog that nothing accepts from.
#pragma once

#include "listen_address.h"

#include <string>
#include <string_view>

namespace zantaro::core {

// A socket bound to "host:port" (every interface when the host is empty) that
// accepts no connection.
Expected<TcpListener, std::string> holdPort(std::string_view address);

// Turns a held port into a listener an instance can serve; empty on success,
// else the error text.
std::string startListening(const TcpListener& held, std::string_view address);

}  // namespace zantaro::core
