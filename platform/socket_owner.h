// Which account owns a socket of this machine: the kernel's socket
// diagnostics over netlink (NETLINK_SOCK_DIAG), asked for one socket by its
// two addresses as `ss` asks, so a listener can tell its own user's clients
// from another account's. One question per call; nothing reads /proc/net.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/types.h>

#include <optional>
#include <string>

namespace zantaro::net {

struct SocketOwner {
    enum class Found {
        Yes,           // `uid` owns the socket
        NoSuchSocket,  // no socket of this machine has these addresses (a peer elsewhere, or one gone)
        Unknown,       // the kernel gave no answer; `error` says why
    };
    Found found = Found::Unknown;
    uid_t uid = 0;
    std::string error;
};

// The owner of the TCP socket of this machine whose own address is `self`
// and whose peer is `peer`. For a connection a listener accepted, the client's
// socket is found with its remote endpoint as `self` and its local one as
// `peer`.
SocketOwner tcpSocketOwner(const boost::asio::ip::tcp::endpoint& self, const boost::asio::ip::tcp::endpoint& peer);

// The owner of the UDP socket of this machine bound to `self` that a datagram
// from `peer` would reach: for a datagram received from `self` on a socket
// bound to `peer`, the socket that sent it.
SocketOwner udpSocketOwner(const boost::asio::ip::udp::endpoint& self, const boost::asio::ip::udp::endpoint& peer);

// Why the client of a connection a listener of this process accepted is not
// one of its own user's: its socket belongs to another account of this
// machine (root aside, which may reach anything anyway), or the kernel could
// not say whose it is. `local` is the accepted connection's own end,
// `remote` its client's. Nothing for a client of the account this process
// runs under.
std::optional<std::string> notOwnAccountsClient(const boost::asio::ip::tcp::endpoint& local,
                                                const boost::asio::ip::tcp::endpoint& remote);

// As above, for an owner already asked for: nothing when it is this
// process's own account or root.
std::optional<std::string> notOwnAccount(const SocketOwner& owner);

}  // namespace zantaro::net
