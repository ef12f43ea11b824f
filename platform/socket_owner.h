// Which account owns a socket of this machine: the kernel's socket
// diagnostics over netlink (NETLINK_SOCK_DIAG), asked for one socket by its
// two addresses as `ss` asks. The facts only: what a listener makes of them
// is decided in whose_client.h. One question per call; the tables of
// /proc/net are read in socket_table.h.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zantaro::net {

struct SocketOwner {
    enum class Found {
        Yes,           // `uid` owns the socket
        NoSuchSocket,  // no socket of this machine has these addresses (a peer elsewhere, or one gone)
        Unknown,       // the kernel gave no answer; `error` says why
    };
    Found found = Found::Unknown;
    uid_t uid = 0;
    // The socket's inode, 0 once no process holds it: a socket closed while
    // its connection winds down keeps no owner, and the kernel names root
    // (uid 0) for it.
    uint64_t inode = 0;
    std::string error;
};

// A v4-mapped IPv6 address as the IPv4 address it stands for (the socket it
// names is an IPv4 one); any other as it is.
boost::asio::ip::address plainAddress(const boost::asio::ip::address& address);

// The owner of the TCP socket of this machine whose own address is `self`
// and whose peer is `peer`. For a connection a listener accepted, the client's
// socket is found with its remote endpoint as `self` and its local one as
// `peer`.
SocketOwner tcpSocketOwner(const boost::asio::ip::tcp::endpoint& self, const boost::asio::ip::tcp::endpoint& peer);

// The owner of the UDP socket of this machine bound to `self` that a datagram
// from `peer` would reach: for a datagram received from `self` on a socket
// bound to `peer`, the socket that sent it.
SocketOwner udpSocketOwner(const boost::asio::ip::udp::endpoint& self, const boost::asio::ip::udp::endpoint& peer);

// The TCP sockets of this machine's network that listen on `port`, from one
// dump of the socket diagnostics per family: each one's address, whether an
// IPv6 one takes IPv6 only, its account and its inode. `error` says why the
// kernel gave no list.
struct PortListener {
    boost::asio::ip::tcp::endpoint local;
    bool v6Only = false;
    uid_t uid = 0;
    uint64_t inode = 0;
};
struct TcpSocketList {
    std::vector<PortListener> listeners;
    std::string error;  // empty when the kernel answered
};
TcpSocketList tcpListenersOnPort(uint16_t port);

// The TCP sockets of this machine's network on any of `ports` that are bound
// and neither listen nor connect, from one dump per family (none on a kernel
// before 6.5, which cannot list them): a socket only bound keeps its port
// from a bind without address reuse as a listener does.
TcpSocketList tcpSocketsOnlyBound(const std::set<int64_t>& ports);

// The TCP sockets of this machine's network on any of `ports` that listen
// or are only bound (the latter from Linux 6.5), from one dump of the socket
// diagnostics for both families: the kernel walks its tables once, whatever
// the number of ports, and passes over ports outside theirs itself. Nothing
// is asked for no port.
TcpSocketList tcpSocketsHoldingPorts(const std::set<int64_t>& ports);

// The dumps of the socket diagnostics this process has asked for, for the
// tests and benchmarks that count what a look at the kernel costs.
uint64_t socketDiagnosticsDumps();

// Tests: every question answers Unknown with `why`, as on a kernel whose
// socket diagnostics cannot be loaded; nothing: the kernel is asked again.
void failSocketDiagnosticsForTesting(std::optional<std::string> why);

}  // namespace zantaro::net
