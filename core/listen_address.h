// Local listen addresses of the forwarded ports and the local API. The address
// format names the interface: "192.168.1.7:%d" listens on that address only;
// ":%d", the application's default, on loopback only, so that nothing reaches
// an open proxy or the API from the network unless the user asked for it.
// On loopback a port is held on 127.0.0.1 and ::1 alike (its twin): clients
// try ::1 first for `localhost`, so another account's socket there would
// take the user's clients, their traffic and their proxy login.
#pragma once

#include "port_places.h"
#include "port_reuse.h"
#include "zantaro/expected.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

// The format with "%d" replaced by the port; the text is never a printf format.
std::string formatListenAddress(std::string_view format, int64_t port);

// The endpoint to bind for "host:port": an empty host means loopback
// (127.0.0.1), a name is resolved.
Expected<boost::asio::ip::tcp::endpoint, std::string> listenEndpoint(std::string_view address);

// "host:port" as the header shows it and every line says it: the format's
// empty host as the loopback address it stands for ("127.0.0.1:26630"), an
// IP address in its usual spelling, a name as written (a line looks nothing up).
std::string listenAddressText(std::string_view address);

// Why a socket could not be had at "host:port", as the core says it:
// "listen tcp 127.0.0.1:26630: Address already in use".
std::string listenRefusal(std::string_view address, std::string_view why);

// A fresh TCP socket (close-on-exec) that takes what `place` says once
// bound there: at the IPv6 wildcard IPv4 too, unless the place takes IPv6
// alone, whatever the system's default. -1 with why not.
int socketFor(const SocketPlace& place, boost::system::error_code& error);

// A socket bound to `target` that is the core's alone: no socket of another
// account can bind beside it or listen on its port, whatever options that
// account asks for, while it is bound (so it is bound without address reuse)
// and while it listens. A client dialling it while it only is bound is
// refused at once. The connections the core's own listeners left closing on
// the port (TIME_WAIT) do not stand in its way, as each is given
// SO_REUSEPORT when accepted. The descriptor (close-on-exec), or -1 with why
// not.
int bindExclusive(const boost::asio::ip::tcp::endpoint& target, boost::system::error_code& error);

// Lets a socket of bindExclusive's listen, keeping it the core's alone: no
// other socket listens beside it or shares its clients, not even one of this
// account that asks for SO_REUSEPORT.
boost::system::error_code listenExclusive(int descriptor);
// Makes it stop listening again, still bound and the core's alone: clients
// waiting for an accept are reset, new ones refused.
void stopListeningExclusive(int descriptor);

// Clears SO_REUSEPORT on a socket of the core's that was bound or made to
// listen with it, and sets the port's reuse state the kernel caches (which
// the option left behind and clearing it does not undo) back to none, so
// that no other socket binds or listens beside ours unchecked. An error
// when another socket already listens where it would share our clients (one
// of this account, the only kind that could be there). The core's own
// sockets on the port are not counted: a move binds beside them. Beside an
// IPv6 wildcard of ours that takes IPv4 too the state cannot be reset; the
// look for listeners is made all the same.
boost::system::error_code sealExclusive(int descriptor);

// Of the moves asked (a port, and the address its sockets would go to), the
// ports that could not have their new address yet: those whose address is
// not one of this machine's now (listen_host_here.h), and those where a
// socket that is not the core's stands in the way, listening or only bound,
// at an address that overlaps the new one or its loopback twin. One look at
// the kernel for all of them, and none for no move or where every address
// is missing. Where the kernel gives no list only the missing addresses
// count: the moves find out for themselves.
std::set<int64_t> portsTakenWhereTheyMove(const std::map<int64_t, std::string>& moves);

// Setting a port's cached reuse state back to none, for every move of the
// core's sockets: shared with the application's listeners (port_reuse.h).
using net::forgetPortReuse;

// Counts a socket the core made by hand as its own for sealExclusive (those
// of bindExclusive are).
void noteOwnSocket(int descriptor);

// A TCP socket of a port's, on one of the core's connection loops.
using TcpListener = std::shared_ptr<boost::asio::ip::tcp::acceptor>;

// Where a port at "host:port" (loopback when the host is empty) goes, as
// bindExclusive binds it.
Expected<PortPlaces, std::string> placesAt(std::string_view address);

// The address, or its whole family, is not on this machine (no IPv6 here):
// no other program can take it either.
bool addressMissingHere(const boost::system::error_code& error);

// The sockets a port takes under the address format (PortPlaces::sockets):
// two on loopback, one on every address, three on an address of the
// network (the loopback pair beside it). One fewer where the machine has
// no IPv6.
uint64_t socketsPerPort(std::string_view addressFormat);

// The sockets the core has on one port, on one loop: on the address the
// format names and, where one applies, on its loopback twin; these two
// listen for the port's instance. Where the address covers no loopback, the
// loopback pair is held beside them, bound and never listening: a client
// still set to 127.0.0.1 or ::1 is refused at once, not served by another
// account, and a way back to loopback finds the port the user's. A machine
// without IPv6 has no twin for 127.0.0.1, and no ::1 in the pair.
struct PortListeners {
    TcpListener main;
    TcpListener twin;
    std::array<TcpListener, 2> loopback{};

    explicit operator bool() const { return main != nullptr; }
    bool operator==(const PortListeners&) const = default;
    // Every socket: what the port costs in descriptors.
    uint64_t size() const {
        uint64_t count = 0;
        forEachSocket([&](const TcpListener&) { ++count; });
        return count;
    }
    bool has(const TcpListener& socket) const {
        bool found = false;
        forEachSocket([&](const TcpListener& own) { found = found || own == socket; });
        return socket && found;
    }
    // The two that listen: what an instance accepts on and closes.
    PortListeners listening() const { return {main, twin, {}}; }
    // Where they are bound, read from the sockets; none once the main one
    // is closed.
    std::optional<PortPlaces> places() const;
    // The socket bound at `place`, if one is.
    TcpListener socketAt(const SocketPlace& place) const;

    // Each of the two that listen.
    template <typename Each>
    void forEach(Each each) const {
        for (const TcpListener* listener : {&main, &twin}) {
            if (*listener) each(*listener);
        }
    }
    // Each socket, the loopback pair's too.
    template <typename Each>
    void forEachSocket(Each each) const {
        forEach(each);
        for (const TcpListener& held : loopback) {
            if (held) each(held);
        }
    }
    // Closes every socket on the calling thread: their loop, or any before
    // an operation waits on them.
    void close() const;
    // Closes those `kept` does not have (a move's old sockets, or its new
    // ones, that the other side took over).
    void closeOutside(const PortListeners& kept) const;
};

}  // namespace zantaro::core
