// What keeps a listener's port its own once SO_REUSEPORT let it bind or
// listen past the connections left closing there: the port's reuse state the
// kernel caches left where no socket of an address in use passes it, and the
// listeners already there that would share its clients found. One rule for
// the core's listeners and the application's alike.
#pragma once

#include "socket_owner.h"

#include <boost/asio/ip/address.hpp>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zantaro::net {

// Leaves the port's cached reuse state (its bind bucket's fastreuseport:
// left by a socket that asked for SO_REUSEPORT, it lets a later one of the
// same account that asks for the option bind and listen beside ours
// unchecked, even once the option is cleared) where no socket at an address
// in use passes it: none, by a socket without the option bound at an
// address no socket of this machine stands at and closed at once; or,
// where a socket at every address keeps that one out (an IPv6 wildcard
// that takes IPv4 too), that unused address, by a socket there that asks
// for the option (Linux then passes only a socket of that very address).
// For that bind the sockets of `own` at every address ask for the option
// too, and once they no longer do the state is looked at again: a socket
// that bound in those few calls moved it to its own address. False where it
// could not be left so (one of ours not in `own`, or another program's,
// stands at every address without the option).
bool forgetPortReuse(uint16_t port, std::span<const int> own = {});

// Keeps a listener's port its own once it bound or listened with
// SO_REUSEPORT: clears the option, leaves the port's cached reuse state
// where no socket at an address in use passes it (forgetPortReuse) and looks
// for a listener already there that would share its clients, but those
// `ours` names (by inode). 0, or the errno to fail with: EADDRINUSE where
// such a listener is there.
int sealPortReuse(int fd, const std::function<bool(uint64_t inode)>& ours = {});
// Whether a listener already there, but those `ours` names, shares the
// clients of `fd`, which is bound: 0, EADDRINUSE where one does, or the errno
// `fd` cannot be read with. Asked before a socket of the port asks for
// SO_REUSEPORT: a listener of this account would pass it.
int listenerSharingClientsOf(int fd, const std::function<bool(uint64_t inode)>& ours = {});

// Binds the fresh socket `fd` to `address` without SO_REUSEPORT. Where the
// connections a listener of ours left closing on the port stand in the way
// (each given the option as it was accepted), it asks for the option for
// that one bind and is sealed (sealPortReuse). 0, or the errno.
int bindPastClosing(int fd, const sockaddr* address, socklen_t length,
                    const std::function<bool(uint64_t inode)>& ours = {});
// Makes `fd`, bound, listen without SO_REUSEPORT, past the connections of
// ours still closing as bindPastClosing, but never past a listener of this
// account already there (listenerSharingClientsOf): for the moment until the
// seal, that program's next socket would join this one and share its
// clients. 0, or the errno; it does not listen then.
int listenPastClosing(int fd, int backlog, const std::function<bool(uint64_t inode)>& ours = {});

// Tests: runs right after a bind or listen of bindPastClosing or
// listenPastClosing that asked for SO_REUSEPORT, before the seal.
void setOnPortReuseAskedForTesting(std::function<void(int fd)> hook);

// Whether a socket of a port at `wide` takes every client one at `narrow`
// would: the same address, or a wildcard of its family (an IPv6 wildcard
// covers IPv4 too unless it takes IPv6 only).
bool addressCovers(const boost::asio::ip::address& wide, bool wideV6Only, const boost::asio::ip::address& narrow,
                   bool narrowV6Only);
// Whether sockets of one port at `a` and at `b` take one another's clients:
// one covers the other.
bool addressesOverlap(const boost::asio::ip::address& a, bool aV6Only, const boost::asio::ip::address& b, bool bV6Only);

// The listeners on `port`, but the socket of inode `own`, that share the
// clients of a socket there at `address` (addressesOverlap); from the socket
// diagnostics, or the kernel's tables where those give no answer (an IPv6
// listener is then taken to take IPv4 too).
std::vector<PortListener> listenersSharingClients(uint16_t port, const boost::asio::ip::address& address, bool v6Only,
                                                  uint64_t own);

}  // namespace zantaro::net
