/*
 * Works out which socket places one port takes and answers questions about them. SocketPlace is
 * one endpoint plus a v6-only flag that matters only at the IPv6 wildcard. PortPlaces adds an
 * optional loopback twin and an optional loopback pair; only main and twin count as listening,
 * while the pair counts only in overlapsAny and sockets.
 */
#include "port_places.h"

#include "port_reuse.h"
#include "utils/ip_address.h"

#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>

namespace zantaro::core {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

namespace {

bool ipv6Wildcard(const ip::address& address) {
    return address.is_v6() && address.is_unspecified();
}

}  // namespace

SocketPlace::SocketPlace(const tcp::endpoint& at, bool v6Only)
    : at_(at), v6Only_(v6Only && ipv6Wildcard(at.address())) {}

std::optional<SocketPlace> SocketPlace::of(const tcp::acceptor& socket) {
    boost::system::error_code error;
    const auto at = socket.local_endpoint(error);
    if (error) return std::nullopt;
    ip::v6_only v6Only(false);
    // Only an IPv6 socket is asked; an IPv4 one, or a failed read, counts as not v6-only.
    if (at.address().is_v6()) socket.get_option(v6Only, error);
    return SocketPlace(at, !error && v6Only.value());
}

bool SocketPlace::covers(const SocketPlace& narrow) const {
    return net::addressCovers(at_.address(), v6Only_, narrow.at_.address(), narrow.v6Only_);
}

bool SocketPlace::overlaps(const SocketPlace& other) const {
    return at_.port() == other.at_.port() &&
           net::addressesOverlap(at_.address(), v6Only_, other.at_.address(), other.v6Only_);
}

std::vector<ip::address> SocketPlace::addresses() const {
    std::vector<ip::address> held{at_.address()};
    if (ipv6Wildcard(at_.address()) && !v6Only_) held.emplace_back(ip::address_v4::any());
    return held;
}

PortPlaces::PortPlaces(const SocketPlace& main) : main_(main) {
    const ip::address v4Loopback = ip::address_v4::loopback();
    const ip::address v6Loopback = ip::address_v6::loopback();
    const ip::address local = unmapped(main.address());
    const auto on = [&](const ip::address& address) { return SocketPlace(tcp::endpoint(address, main.port())); };
    if (local == v4Loopback || local == ip::address(ip::address_v4::any())) {
        twin_ = on(v6Loopback);
    } else if (local == v6Loopback || (ipv6Wildcard(local) && main.v6Only())) {
        twin_ = on(v4Loopback);
    }
    if (!local.is_unspecified() && local != v4Loopback && local != v6Loopback) pair_ = {on(v4Loopback), on(v6Loopback)};
}

PortPlaces::PortPlaces(SocketPlace main, std::optional<SocketPlace> twin, std::vector<SocketPlace> pair)
    : main_(std::move(main)), twin_(std::move(twin)), pair_(std::move(pair)) {}

PortPlaces PortPlaces::onPort(uint16_t port) const {
    return PortPlaces(SocketPlace(tcp::endpoint(main_.address(), port), main_.v6Only()));
}

std::optional<PortPlaces> PortPlaces::withoutIpv6() const {
    if (!ipv6Wildcard(main_.address())) return std::nullopt;
    return PortPlaces(tcp::endpoint(tcp::v4(), main_.port()));
}

uint64_t PortPlaces::sockets(bool ipv6Here) const {
    const auto here = [ipv6Here](const SocketPlace& place) { return place.address().is_v4() || ipv6Here; };
    return 1 + (twin_ && here(*twin_)) + static_cast<uint64_t>(std::count_if(pair_.begin(), pair_.end(), here));
}

bool PortPlaces::takes(const ip::address& local) const {
    const SocketPlace client(tcp::endpoint(local, 0));
    return anyListening([&](const SocketPlace& place) { return place.covers(client); });
}

bool PortPlaces::covers(const PortPlaces& other) const {
    const auto covered = [this](const SocketPlace& theirs) {
        return anyListening([&](const SocketPlace& place) { return place.covers(theirs); });
    };
    // Only other's main and twin must be covered; its pair does not listen.
    return covered(other.main_) && (!other.twin_ || covered(*other.twin_));
}

bool PortPlaces::overlapsListening(const SocketPlace& other) const {
    return anyListening([&](const SocketPlace& place) { return place.overlaps(other); });
}

bool PortPlaces::overlapsAny(const SocketPlace& other) const {
    return overlapsListening(other) ||
           std::any_of(pair_.begin(), pair_.end(), [&](const SocketPlace& place) { return place.overlaps(other); });
}

bool PortPlaces::overlaps(const PortPlaces& other) const {
    return anyListening([&](const SocketPlace& place) { return other.overlapsListening(place); });
}

}  // namespace zantaro::core
