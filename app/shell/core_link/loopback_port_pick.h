// Where a listener of the application takes a port of its own choosing
// (the app channel's, the Google sign-in's): on 127.0.0.1, never on a port
// the core takes. The kernel picks from the ports it hands out for outgoing
// connections (/proc/sys/net/ipv4/ip_local_port_range), where the default
// range lies; a listener there would keep a saved forward waiting for the
// whole session, and clients of that port would reach it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zantaro::shell {

// Ports no listener of the application may stand on: those the core takes
// (the forwarding range, the local API's port, saved forwards' ports), as
// runs of ports.
class AvoidedPorts {
public:
    AvoidedPorts() = default;
    AvoidedPorts(int64_t first, int64_t count) { add(first, count); }

    void add(int64_t first, int64_t count = 1) {
        if (count > 0) runs_.push_back({first, count});
    }
    bool contains(int64_t port) const {
        return std::any_of(runs_.begin(), runs_.end(),
                           [port](const Run& run) { return port >= run.first && port < run.first + run.count; });
    }

private:
    struct Run {
        int64_t first;
        int64_t count;
    };
    std::vector<Run> runs_;
};

// A fresh IPv4 TCP socket (non-blocking, close-on-exec) bound to 127.0.0.1
// at a port outside `avoided`: the kernel's pick where it lies outside,
// else the first free port outside from a random one on, among the ports
// the kernel hands out first. -1 with errno set when no port could be had.
int bindLoopbackOutside(const AvoidedPorts& avoided);

}  // namespace zantaro::shell
