// A port's places as one value: from its address alone, the twin and the
// loopback pair it holds, what they cost, which clients they take and which
// other sockets stand in them.
#include "port_places.h"

#include "listen_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantaro::core {
namespace {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

PortPlaces placesOf(const std::string& address) {
    const auto places = placesAt(address);
    EXPECT_TRUE(places) << address;
    return places ? places.value() : PortPlaces(tcp::endpoint{});
}

std::string text(const SocketPlace& place) {
    const auto& at = place.endpoint();
    const std::string host = at.address().is_v6() ? "[" + at.address().to_string() + "]" : at.address().to_string();
    return host + ":" + std::to_string(at.port()) + (place.v6Only() ? " (IPv6 only)" : "");
}

std::string text(const std::vector<SocketPlace>& places) {
    std::string joined;
    for (const auto& place : places) joined += (joined.empty() ? "" : " ") + text(place);
    return joined;
}

TEST(PortPlacesTest, AnAddressNamesItsTwinItsLoopbackPairAndWhatTheyCost) {
    const struct {
        const char* address;
        const char* main;  // as held: the IPv6 wildcard dual-stack
        const char* twin;  // "" for none
        const char* pair;
        uint64_t sockets;         // with IPv6 here
        uint64_t socketsNoIpv6;   // where the machine has no ::1
        const char* withoutIpv6;  // where the IPv6 family is missing: "" for none
    } cases[] = {
        {"127.0.0.1:80", "127.0.0.1:80", "[::1]:80", "", 2, 1, ""},
        {"[::1]:80", "[::1]:80", "127.0.0.1:80", "", 2, 2, ""},
        {"0.0.0.0:80", "0.0.0.0:80", "[::1]:80", "", 2, 1, ""},
        {"[::]:80", "[::]:80", "", "", 1, 1, "0.0.0.0:80"},
        {":80", "127.0.0.1:80", "[::1]:80", "", 2, 1, ""},
        {"[::ffff:127.0.0.1]:80", "[::ffff:127.0.0.1]:80", "[::1]:80", "", 2, 1, ""},
        {"192.0.2.2:80", "192.0.2.2:80", "", "127.0.0.1:80 [::1]:80", 3, 2, ""},
        {"127.0.0.2:80", "127.0.0.2:80", "", "127.0.0.1:80 [::1]:80", 3, 2, ""},
        {"[2001:db8::1]:80", "[2001:db8::1]:80", "", "127.0.0.1:80 [::1]:80", 3, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const PortPlaces places = placesOf(c.address);
        EXPECT_EQ(text(places.main()), c.main);
        EXPECT_EQ(places.twin() ? text(*places.twin()) : "", c.twin);
        EXPECT_EQ(text(places.pair()), c.pair);
        EXPECT_EQ(places.sockets(true), c.sockets);
        EXPECT_EQ(places.sockets(false), c.socketsNoIpv6);
        const auto fallback = places.withoutIpv6();
        EXPECT_EQ(fallback ? text(fallback->main()) : "", c.withoutIpv6);
        // Every IPv4 address in its place is held as that address is, twin and all.
        if (fallback) {
            EXPECT_EQ(*fallback, placesOf(c.withoutIpv6));
        }
        // A port the system chooses has the same places once it is known.
        std::string chosen = c.address;
        chosen.replace(chosen.rfind(':') + 1, std::string::npos, "0");
        EXPECT_EQ(placesOf(chosen).onPort(80), places);
    }
}

TEST(PortPlacesTest, OnlyTheAddressAndItsTwinTakeClientsAndOnlyTheyCoverAnother) {
    const struct {
        const char* port;
        const char* client;  // the address a connection came in at
        bool taken;
    } clients[] = {
        {"127.0.0.1:80", "127.0.0.1", true}, {"127.0.0.1:80", "::1", true},        {"127.0.0.1:80", "192.0.2.2", false},
        {"0.0.0.0:80", "192.0.2.2", true},   {"0.0.0.0:80", "::1", true},          {"0.0.0.0:80", "2001:db8::1", false},
        {"[::]:80", "2001:db8::1", true},    {"[::]:80", "192.0.2.2", true},       {"[::1]:80", "127.0.0.1", true},
        {"192.0.2.2:80", "192.0.2.2", true}, {"192.0.2.2:80", "127.0.0.1", false},  // the pair is bound, never listens
        {"192.0.2.2:80", "::1", false},
    };
    for (const auto& c : clients) {
        SCOPED_TRACE(std::string(c.port) + " and a client at " + c.client);
        EXPECT_EQ(placesOf(c.port).takes(ip::make_address(c.client)), c.taken);
    }
    const struct {
        const char* wide;
        const char* narrow;
        bool covers;
    } moves[] = {
        {"0.0.0.0:80", "127.0.0.1:80", true},    {"127.0.0.1:80", "0.0.0.0:80", false},
        {"[::]:80", "0.0.0.0:80", true},         {"[::]:80", "192.0.2.2:80", true},
        {"[::1]:80", "127.0.0.1:80", true},      {"192.0.2.2:80", "127.0.0.1:80", false},
        {"127.0.0.1:80", "192.0.2.2:80", false},
    };
    for (const auto& c : moves) {
        SCOPED_TRACE(std::string(c.wide) + " over " + c.narrow);
        EXPECT_EQ(placesOf(c.wide).covers(placesOf(c.narrow)), c.covers);
    }
}

TEST(PortPlacesTest, AnotherSocketStandsInTheListeningPlacesOrBesideTheLoopbackPair) {
    const struct {
        const char* port;
        const char* other;  // another socket, as the kernel lists it
        bool otherV6Only;
        bool listening;  // it shares or blocks the clients of the address or its twin
        bool any;        // a socket of the port's can be bound only beside it
    } cases[] = {
        {"127.0.0.1:80", "[::]:80", true, true, true},  // the twin's
        {"127.0.0.1:80", "[::]:80", false, true, true},
        {"127.0.0.1:80", "0.0.0.0:81", false, false, false},  // another port
        {"0.0.0.0:80", "192.0.2.2:80", false, true, true},
        {"[::]:80", "127.0.0.2:80", false, true, true},
        {"192.0.2.2:80", "127.0.0.1:80", false, false, true},  // the pair's only
        {"192.0.2.2:80", "[::]:80", true, false, true},
        {"192.0.2.2:80", "0.0.0.0:80", false, true, true},
        {"192.0.2.2:80", "192.0.2.3:80", false, false, false},
        {"127.0.0.2:80", "127.0.0.3:80", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " and another socket at " + c.other + (c.otherV6Only ? " (IPv6 only)" : ""));
        const auto other = listenEndpoint(c.other);
        ASSERT_TRUE(other);
        const PortPlaces places = placesOf(c.port);
        EXPECT_EQ(places.overlapsListening(SocketPlace(other.value(), c.otherV6Only)), c.listening);
        EXPECT_EQ(places.overlapsAny(SocketPlace(other.value(), c.otherV6Only)), c.any);
    }
}

// IPv6-only tells something at the IPv6 wildcard alone: a socket read as
// IPv6-only elsewhere is the same place as one bound without it.
TEST(PortPlacesTest, ASocketIsTheSamePlaceWhereverIpv6OnlyChangesNothing) {
    const tcp::endpoint v6Loopback(ip::address_v6::loopback(), 80);
    EXPECT_EQ(SocketPlace(v6Loopback, true), SocketPlace(v6Loopback, false));
    const tcp::endpoint every(ip::address_v6::any(), 80);
    EXPECT_NE(SocketPlace(every, true), SocketPlace(every, false));
    // Every IPv6 address alone leaves 127.0.0.1 to be held beside it.
    EXPECT_EQ(text(*PortPlaces(SocketPlace(every, true)).twin()), "127.0.0.1:80");
    EXPECT_EQ(SocketPlace(every, false).addresses(),
              (std::vector<ip::address>{ip::address_v6::any(), ip::address_v4::any()}));
    EXPECT_EQ(SocketPlace(every, true).addresses(), std::vector<ip::address>{ip::address_v6::any()});
}

}  // namespace
}  // namespace zantaro::core
