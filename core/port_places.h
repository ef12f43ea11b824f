// Which addresses a port occupies: the one its address names, its loopback
// twin and, beside an address that covers no loopback, the loopback pair;
// what they take and what they cost. Made once, from an address or from the
// sockets bound, and asked by every hold, move, count and client check of a
// port, so that no two of them can read the rules differently.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace zantaro::core {

// Where one socket of a port is bound: its endpoint and, at the IPv6
// wildcard (the one address where it changes what is taken), whether it
// takes IPv6 alone.
class SocketPlace {
public:
    SocketPlace() = default;
    // As bindExclusive binds: the IPv6 wildcard dual-stack unless told.
    explicit SocketPlace(const boost::asio::ip::tcp::endpoint& at, bool v6Only = false);
    // Where `socket` is bound; none once it is closed.
    static std::optional<SocketPlace> of(const boost::asio::ip::tcp::acceptor& socket);

    const boost::asio::ip::tcp::endpoint& endpoint() const { return at_; }
    boost::asio::ip::address address() const { return at_.address(); }
    uint16_t port() const { return at_.port(); }
    bool v6Only() const { return v6Only_; }

    // Whether it takes every client a socket at `narrow` takes, whatever
    // the ports.
    bool covers(const SocketPlace& narrow) const;
    // The same port, and one covers the other: they take one another's
    // clients, and one can be bound only beside the other.
    bool overlaps(const SocketPlace& other) const;
    // The addresses a client may name it by: a dual-stack IPv6 wildcard is
    // every IPv4 address too.
    std::vector<boost::asio::ip::address> addresses() const;

    bool operator==(const SocketPlace&) const = default;

private:
    boost::asio::ip::tcp::endpoint at_;
    bool v6Only_ = false;
};

class PortPlaces {
public:
    // Where bindExclusive puts a port at `main`: that address (the IPv6
    // wildcard dual-stack), the loopback address `localhost` also names
    // (::1 beside 127.0.0.1 or every IPv4 address, 127.0.0.1 beside ::1),
    // and beside an address that covers no loopback (one of the network,
    // or 127.0.0.2) the loopback pair, where the user's clients may still
    // be set.
    explicit PortPlaces(const SocketPlace& main);
    explicit PortPlaces(const boost::asio::ip::tcp::endpoint& main) : PortPlaces(SocketPlace(main)) {}
    // Where sockets are bound as they are: a part none where no socket is.
    PortPlaces(SocketPlace main, std::optional<SocketPlace> twin, std::vector<SocketPlace> pair);

    const SocketPlace& main() const { return main_; }
    const std::optional<SocketPlace>& twin() const { return twin_; }
    const std::vector<SocketPlace>& pair() const { return pair_; }
    uint16_t port() const { return main_.port(); }

    // Where a port at the same address goes on `port` (the one the system
    // chose for port 0).
    PortPlaces onPort(uint16_t port) const;
    // Where the machine has no IPv6 at all: every IPv4 address in place of
    // the IPv6 wildcard. None for any other address, which is taken or
    // missing as it stands.
    std::optional<PortPlaces> withoutIpv6() const;

    // The sockets they cost: one a place, but no IPv6 one where the machine
    // has no ::1.
    uint64_t sockets(bool ipv6Here) const;
    // Whether a client that came in at `local` is one the listening places
    // (the address and its twin) take.
    bool takes(const boost::asio::ip::address& local) const;
    // Whether the listening places take every client `other`'s do.
    bool covers(const PortPlaces& other) const;
    // Whether a socket at `other` stands in the listening places: listening
    // there it would share their clients, only bound it keeps them from
    // being had.
    bool overlapsListening(const SocketPlace& other) const;
    // Whether a socket at `other` overlaps any place, the loopback pair's
    // too: it can be bound only beside it.
    bool overlapsAny(const SocketPlace& other) const;
    // Whether the listening places of a port at these and at `other` take
    // one another's clients.
    bool overlaps(const PortPlaces& other) const;

    bool operator==(const PortPlaces&) const = default;

private:
    // Whether `each` holds for the address or its twin, the two that listen.
    template <typename Each>
    bool anyListening(Each each) const {
        return each(main_) || (twin_ && each(*twin_));
    }

    SocketPlace main_;
    std::optional<SocketPlace> twin_;
    std::vector<SocketPlace> pair_;
};

}  // namespace zantaro::core
