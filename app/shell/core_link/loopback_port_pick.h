// Where a listener of the application takes a port of its own choosing
// (the app channel's, the Google sign-in's): on 127.0.0.1, never on a port
// of the forwarding range. The kernel picks from the ports it hands out
// for outgoing connections (/proc/sys/net/ipv4/ip_local_port_range), where
// the default range lies; a listener there would keep a saved forward
// waiting for the whole session, and clients of that port would reach it.
#pragma once

#include <cstdint>

namespace zantaro::shell {

// Ports no listener of the application may stand on.
struct AvoidedPorts {
    int64_t first = 0;
    int64_t count = 0;
    bool contains(int64_t port) const { return port >= first && port < first + count; }
};

// A fresh IPv4 TCP socket (non-blocking, close-on-exec) bound to 127.0.0.1
// at a port outside `avoided`: the kernel's pick where it lies outside,
// else the first free port outside from a random one on, among the ports
// the kernel hands out first. -1 with errno set when no port could be had.
int bindLoopbackOutside(const AvoidedPorts& avoided);

}  // namespace zantaro::shell
