// A listener's port on 127.0.0.1 held as the core holds its ports
// (core/listen_address.h: bindExclusive, listenExclusive, sealExclusive):
// bound and listening without SO_REUSEPORT, so no socket of any account,
// this one's included, binds beside it, listens there or shares its clients.
// Its own fixed port again passes the connections the last listener there
// left closing (LoopbackGate::keepAsUsual gives them SO_REUSEPORT): the
// option is asked for that one bind or listen, then cleared, the kernel's
// cached reuse state of the port reset, and a listener that joined it
// meanwhile (of this account, the only one the option lets in) refused.
// The reset and the look for that listener are the core's own
// (platform/port_reuse.h).
#pragma once

#include <netinet/in.h>

namespace zantaro::shell::exclusive_port {

// Binds the fresh IPv4 TCP socket `fd` to `address`; false with errno set.
bool bind(int fd, const sockaddr_in& address);

// Makes a socket bound by bind() listen; false with errno set.
bool listen(int fd, int backlog);

}  // namespace zantaro::shell::exclusive_port
