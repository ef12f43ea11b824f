// Ports the core keeps for later forwards. A held port is a socket bound so
// that it is the core's alone (bindExclusive in listen_address.h: no other
// account binds beside it or listens there) and that does not listen: a
// client dialling it is refused at once. A forward listens on that very
// socket, and the forward's end stops it listening again, so a port that
// counts as the user's never is without the core's socket, not even for a
// moment. On loopback the port is held at its twin too; under an address
// that covers no loopback, at its loopback pair (127.0.0.1 and ::1) as well,
// bound and refusing, so the user's clients still set to loopback reach no
// other program.
#pragma once

#include "listen_address.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

// Sockets bound at a port's places (PortPlaces: "host:port", loopback when
// the host is empty, its loopback twin and, beside an address that covers
// no loopback, the loopback pair) that accept no connection; none when
// another socket stands in the way of one. Where the machine has no IPv6,
// "[::]:port" is held at every IPv4 address. Every other way to a port's
// sockets goes through this hold.
Expected<PortListeners, std::string> holdPort(std::string_view address);
// As holdPort, listening at once, on one of the connection loops: a port's
// sockets for a forward that did not get them held. A port of the system's
// choosing ("host:0") is tried again a few times where its twin or loopback
// pair is another's.
Expected<PortListeners, std::string> openListeners(std::string_view address);
// As holdPort, for the local API, which may serve without its loopback twin
// (`localhost` is then not its name): where another socket holds the twin,
// the port is held at `address` alone and `twinRefused` says why. The owner
// takes the twin later (PortSockets::takeTwin).
Expected<PortListeners, std::string> holdPortTwinIfFree(std::string_view address, std::string& twinRefused);

// The socket at the loopback twin of the held port `held`, which has none
// yet, on its loop: the core's alone, accepting no connection. A null one
// where no twin applies or the machine lacks it (no IPv6), or why not.
Expected<TcpListener, std::string> holdTwin(const PortListeners& held);

// A port's sockets at a new address, bound while the core's sockets at the
// old one (`held`, which no longer listen) still have the port, so that it
// is never without a socket of the core's: another account finds no moment
// to bind a wildcard over it. An old socket already bound where a new one
// goes (a twin, the loopback pair) is taken over as it is. Where a new
// address overlaps an old one (loopback and every address), the new socket
// is bound beside the old with SO_REUSEPORT asked on both for those few
// calls (only a socket of this account could join then) and is listed in
// `shared` for sealBoundBeside. When the new ones cannot be had the old ones
// are the core's alone again (sealed), as before. Called on the one thread
// that touches `held` (port_sockets.h).
struct BoundBeside {
    PortListeners sockets;
    std::vector<int> shared;  // bound beside an old socket, to be sealed
};
Expected<BoundBeside, std::string> holdPortBeside(std::string_view address, const PortListeners& held);
// Makes the port the core's alone again at once, while the old sockets are
// still bound: they drop SO_REUSEPORT and the new ones are sealed, so the
// moment a socket of this account could join is a few calls long, and none
// can bind or listen beside the new ones afterwards. Empty, or why the port
// is not the user's (a socket of this account listens beside it).
std::string sealBoundBeside(const BoundBeside& handed, const PortListeners& held);
// Tests: runs right after a socket is bound beside the core's own on its
// port, while both still ask for SO_REUSEPORT (the moment the seal is for).
void setOnBindBesideForTesting(std::function<void(const boost::asio::ip::tcp::endpoint&)> hook);

// Lets a held port's sockets listen for the instance that serves them; empty
// on success, else the error text, and then neither half listens.
std::string startListening(const PortListeners& held, std::string_view address);

// Makes a forward's listeners stop listening, on their loop (the caller runs
// there): the instance's accept loops end, clients waiting for an accept are
// reset, and the sockets stay bound as the port's held ones (new objects:
// the instance closes its own as it ends, which leaves these open). None
// when a socket was closed meanwhile; then no half is kept.
PortListeners stopListeningHere(const PortListeners& listening);

}  // namespace zantaro::core
