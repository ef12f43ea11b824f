// SOCKS5 UDP associations on a forwarded port end to end against the
// testbed's upstreams and its UDP echo destination.
#include "support/listening_sockets.h"
#include "support/log_lines.h"
#include "support/other_account.h"
#include "support/road_fixture.h"
#include "support/socks5_udp_client.h"
#include "utils/logger.h"

#include <algorithm>
#include <mutex>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using test::hex;
using test::Road;
using test::roadName;
using test::udpToName;

constexpr auto kQuiet = 300ms;  // how long "nothing came back" is given

class UdpRoadTest : public test::RoadFixture {
protected:
    std::optional<test::UdpAssociate> associate(uint16_t port,
                                                std::optional<std::pair<std::string, std::string>> login = {},
                                                const std::string& request = test::associateAnyRequest()) {
        return test::socks5Associate(io, port, login, request);
    }

    void send(test::UdpAssociate& client, const std::string& datagram) {
        client.socket.send_to(asio::buffer(datagram), client.relay);
    }

    // Sends `payload` to the UDP echo and expects it back under the same header.
    void expectEcho(test::UdpAssociate& client, const std::string& payload) {
        const std::string header = udpToName(testbed::names::UdpEcho, 7, "");
        send(client, header + payload);
        auto reply = test::receiveFrom(client.socket);
        ASSERT_TRUE(reply) << "no echo of " << payload;
        EXPECT_EQ(hex(reply->first), hex(header + payload));
        EXPECT_EQ(reply->second, client.relay);
    }

    void expectNothingBack(test::UdpAssociate& client) { EXPECT_FALSE(test::receive(client.socket, kQuiet)); }

    // An association whose client sends from `from`; `request` may name it.
    std::optional<test::UdpAssociate> associateFrom(uint16_t port, test::udp::socket from, const std::string& request) {
        auto client = associate(port, {}, request);
        if (client) client->socket = std::move(from);
        return client;
    }

    // UDP ASSOCIATE naming the IPv4 address `host` and the port of `from`.
    static std::string naming(std::initializer_list<int> host, const test::udp::socket& from) {
        const uint16_t port = from.local_endpoint().port();
        return bytes({5, 3, 0, 1}) + bytes(host) + bytes({port >> 8, port & 0xFF});
    }

    // `intruder` speaks first and again after the client: it gets nothing
    // back, and the client's datagrams still pass, answered to it alone.
    void expectOnlyTheClientHeard(test::UdpAssociate& client, test::udp::socket& intruder) {
        intruder.send_to(asio::buffer(udpToName(testbed::names::UdpEcho, 7, "intruder")), client.relay);
        EXPECT_FALSE(test::receive(intruder, kQuiet));
        ASSERT_NO_FATAL_FAILURE(expectEcho(client, "mine"));
        intruder.send_to(asio::buffer(udpToName(testbed::names::UdpEcho, 7, "intruder again")), client.relay);
        EXPECT_FALSE(test::receive(intruder, kQuiet));
        expectNothingBack(client);
    }

    // The association's socket is gone once its port can be bound again.
    bool relaySocketClosed(const test::UdpAssociate& client) {
        return test::eventually([&] {
            boost::system::error_code error;
            test::udp::socket probe(io);
            probe.open(test::udp::v4(), error);
            probe.bind(client.relay, error);
            return !error;
        });
    }
};

// --- every road ---------------------------------------------------------------------

class UdpRoads : public UdpRoadTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        UdpRoadTest::SetUp();
        useLocalAuth(GetParam().localAuth);
    }
    std::optional<std::pair<std::string, std::string>> login() const {
        if (!GetParam().localAuth) return std::nullopt;
        return std::pair<std::string, std::string>{"alice", "Secret"};
    }
};

TEST_P(UdpRoads, TheEchoDestinationAnswersUnderTheExactHeader) {
    auto& port = openPort(GetParam().quic);
    auto client = associate(port.port, login());
    ASSERT_TRUE(client);
    // 0.0.0.0:0 asked on a connection to 127.0.0.1: the relay is on 127.0.0.1.
    const uint16_t relayPort = client->relay.port();
    EXPECT_EQ(hex(client->reply), hex(bytes({5, 0, 0, 1, 127, 0, 0, 1, relayPort >> 8, relayPort & 0xFF})));
    EXPECT_NE(relayPort, 0);

    for (const auto& payload : std::vector<std::string>{"ping", "second round", std::string(1200, 'u')}) {
        ASSERT_NO_FATAL_FAILURE(expectEcho(*client, payload));
    }
    const auto seen = counters();
    EXPECT_EQ(seen.udpAssociates, 1u);
    EXPECT_EQ(seen.udpFramesReceived, 3u);
    EXPECT_EQ(seen.udpFramesSent, 3u);
    ASSERT_FALSE(seen.destinations.empty());
    EXPECT_EQ(seen.destinations.back(), "udp-echo.testbed:7");
    EXPECT_EQ(seen.quicConnections, GetParam().quic ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, UdpRoads, test::everyRoad(), roadName);

// A client that names the port `localhost` comes in at ::1, which the port
// holds too: its association's relay is there, where the client reached the
// port, and answers it as at 127.0.0.1.
TEST_F(UdpRoadTest, AnAssociationMadeAtIpv6LoopbackRelaysThere) {
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1";
    auto& port = openPort(true);
    auto client = test::socks5Associate(io, port.port, {}, test::associateAnyRequest(), "localhost");
    ASSERT_TRUE(client) << "no association at [::1]:" << port.port;
    EXPECT_EQ(client->control.remote_endpoint().address(), asio::ip::address_v6::loopback());
    EXPECT_EQ(client->relay.address(), asio::ip::address_v6::loopback());
    const uint16_t relayPort = client->relay.port();
    EXPECT_EQ(hex(client->reply), hex(bytes({5, 0, 0, 4}) + std::string(15, '\0') +
                                      bytes({1, relayPort >> 8, relayPort & 0xFF})));
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "over ::1"));
}

TEST_F(UdpRoadTest, AnIpDestinationComesBackUnderItsIpHeader) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    const auto echo = testbed.udpEchoEndpoint();
    const std::string header = bytes({0, 0, 0, 1, 127, 0, 0, 1, echo.port() >> 8, echo.port() & 0xFF});
    send(*client, header + "by ip");
    EXPECT_EQ(hex(test::receive(client->socket).value_or("")), hex(header + "by ip"));
    // The same destination written as a name still belongs to the flow.
    send(*client, udpToName("127.0.0.1", echo.port(), "by name"));
    EXPECT_EQ(hex(test::receive(client->socket).value_or("")), hex(header + "by name"));
}

// Payload buffers are reused from datagram to datagram: none may carry bytes
// of an earlier one, whatever the sizes in between.
TEST_F(UdpRoadTest, PayloadsOfEverySizeComeBackIntact) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    const std::size_t sizes[] = {3000, 10, 4096, 4097, 1, 60000, 200, 4000, 17};
    char fill = 'a';
    for (const auto size : sizes) ASSERT_NO_FATAL_FAILURE(expectEcho(*client, std::string(size, fill++)));
    EXPECT_EQ(counters().udpFramesReceived, std::size(sizes));
}

// --- what one association takes --------------------------------------------------------

TEST_F(UdpRoadTest, OnlyTheAssociatingHostIsHeard) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    // Another host (127.0.0.2 on loopback) cannot use the association, not
    // even to fix its flow by speaking first.
    auto stranger = test::udpSocketOn(io, "127.0.0.2");
    expectOnlyTheClientHeard(*client, stranger);
    EXPECT_EQ(counters().udpFramesReceived, 1u);
}

TEST_F(UdpRoadTest, FragmentsAreDroppedAndTheAssociationGoesOn) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    send(*client, udpToName(testbed::names::UdpEcho, 7, "fragment", 1));
    expectNothingBack(*client);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "whole"));
    send(*client, udpToName(testbed::names::UdpEcho, 7, "last fragment", 0x81));
    expectNothingBack(*client);
    EXPECT_EQ(counters().udpFramesReceived, 1u);
}

TEST_F(UdpRoadTest, OtherDestinationsAndSourcePortsAreDropped) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "first"));
    send(*client, udpToName("other.testbed", 7, "elsewhere"));
    send(*client, udpToName(testbed::names::UdpEcho, 8, "other port"));
    auto secondSocket = test::udpSocketOn(io);
    secondSocket.send_to(asio::buffer(udpToName(testbed::names::UdpEcho, 7, "other source")), client->relay);
    expectNothingBack(*client);
    EXPECT_FALSE(test::receive(secondSocket, kQuiet));
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "still here"));
    EXPECT_EQ(counters().udpFramesReceived, 2u);
}

TEST_F(UdpRoadTest, EachAssociationHasATunnelOfItsOwn) {
    auto& port = openPort(true);
    auto first = associate(port.port);
    auto second = associate(port.port);
    ASSERT_TRUE(first && second);
    // Both send from one socket to one destination: the same flow key.
    const std::string header = udpToName(testbed::names::UdpEcho, 7, "");
    for (int round = 0; round < 3; ++round) {
        for (auto* relay : {&first->relay, &second->relay}) {
            const std::string payload = "via " + std::to_string(relay->port()) + " #" + std::to_string(round);
            first->socket.send_to(asio::buffer(header + payload), *relay);
            auto reply = test::receiveFrom(first->socket);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->first, header + payload);
            EXPECT_EQ(reply->second, *relay);
        }
    }
    EXPECT_EQ(counters().udpAssociates, 2u);

    // The first one ending leaves the second one whole.
    first->control.close();
    ASSERT_TRUE(relaySocketClosed(*first));
    first->socket.send_to(asio::buffer(header + "after"), second->relay);
    auto reply = test::receiveFrom(first->socket);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first, header + "after");
}

TEST_F(UdpRoadTest, AnEmptyPayloadComesBackAsAnEmptyReply) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, ""));
}

TEST_F(UdpRoadTest, FramesWithOtherMarkersBehindJunkStillArrive) {
    addRule({.host = testbed::names::UdpEcho, .frameMarker = 0xEE, .junkBeforeFrames = bytes({1, 2, 0x0A, 7})});
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "through junk"));
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "again"));
}

// --- how an association ends ----------------------------------------------------------------

TEST_F(UdpRoadTest, ClosingTheControlConnectionEndsTheAssociation) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "before"));
    client->control.close();
    EXPECT_TRUE(relaySocketClosed(*client));
    EXPECT_TRUE(test::eventually([&] { return counters().streamResetsReceived == 1; }));
}

// An instance that ends (a kill, a move to another address) leaves no
// association behind on either road: its relay socket would go on serving
// where the port no longer listens.
TEST_F(UdpRoadTest, EndingTheInstanceEndsItsAssociations) {
    for (const bool quic : {true, false}) {
        SCOPED_TRACE(quic ? "over QUIC" : "direct");
        auto& port = openPort(quic);
        auto client = associate(port.port);
        ASSERT_TRUE(client);
        ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "before"));
        port.instance->Close();
        EXPECT_TRUE(test::peerClosed(client->control, 3s));
        EXPECT_TRUE(relaySocketClosed(*client));
    }
}

TEST_F(UdpRoadTest, TheIdleLimitEndsTheAssociationRealTime) {
    // A limit well above a round trip on a loaded machine, so only the
    // silence after the last datagram can reach it.
    shortenTimeouts([](Timeouts& t) { t.udpIdle = 1000ms; });
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    // Datagrams keep it alive past the limit.
    const auto began = std::chrono::steady_clock::now();
    auto lastSent = began;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) std::this_thread::sleep_for(300ms);
        lastSent = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "tick " + std::to_string(i)));
    }
    EXPECT_FALSE(test::peerClosed(client->control, 10ms));
    EXPECT_GT(std::chrono::steady_clock::now() - began, 1400ms);

    EXPECT_TRUE(test::peerClosed(client->control, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - lastSent, 950ms);
    EXPECT_TRUE(relaySocketClosed(*client));
}

TEST_F(UdpRoadTest, WithoutAFirstDatagramTheIdleLimitStillApplies) {
    shortenTimeouts([](Timeouts& t) { t.udpIdle = 200ms; });
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    EXPECT_TRUE(test::peerClosed(client->control, 3s));
    EXPECT_EQ(counters().udpAssociates, 0u);
}

struct Malformed {
    std::string label;
    std::string datagram;
};

class UdpMalformed : public UdpRoadTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(UdpMalformed, IsDroppedAndTheAssociationGoesOn) {
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    send(*client, GetParam().datagram);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "after a bad datagram"));
    send(*client, GetParam().datagram);
    ASSERT_NO_FATAL_FAILURE(expectEcho(*client, "and after another"));
    EXPECT_EQ(counters().udpAssociates, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UdpMalformed,
                         ::testing::Values(Malformed{"two_bytes", bytes({0, 0})},
                                           Malformed{"unknown_atyp", bytes({0, 0, 0, 5, 1, 2, 3, 4, 0, 7})},
                                           Malformed{"short_address", bytes({0, 0, 0, 1, 127, 0})},
                                           Malformed{"short_name", bytes({0, 0, 0, 3, 20}) + "udp-echo"}),
                         [](const auto& info) { return info.param.label; });

TEST_F(UdpRoadTest, AnAssociateForAnotherAddressGetsNoReply) {
    auto& port = openPort(true);
    auto control = test::connectTo(io, port.port);
    test::writeAll(control, bytes({5, 1, 0}) + bytes({5, 3, 0, 1, 192, 0, 2, 1, 0, 53}));
    EXPECT_EQ(test::readExactly(control, 2), bytes({5, 0}));
    EXPECT_EQ(test::readUntilClosed(control), "");
}

// --- only the client is heard ---------------------------------------------------------------

// Every other process of the machine sends from 127.0.0.1 too, and may see
// the relay's port before the client speaks: when UDP ASSOCIATE names where
// the client sends from, only that socket is heard; when it names nothing,
// the first datagram fixes the client and must come from a socket of the
// account that holds the association's TCP connection.
TEST_F(UdpRoadTest, AnAssociationThatNamesTheClientsSocketHearsOnlyThatOne) {
    auto& port = openPort(true);
    auto mine = test::udpSocketOn(io);
    const uint16_t myPort = mine.local_endpoint().port();
    const std::string request = naming({127, 0, 0, 1}, mine);
    auto client = associateFrom(port.port, std::move(mine), request);
    ASSERT_TRUE(client);
    // The relay has a port of its own; the named one is the client's.
    EXPECT_NE(client->relay.port(), myPort);
    // A process of the same account speaking first takes nothing.
    auto other = test::udpSocketOn(io);
    expectOnlyTheClientHeard(*client, other);
    EXPECT_EQ(counters().udpFramesReceived, 1u);
}

TEST_F(UdpRoadTest, AnAssociationThatNamesOnlyThePortHearsThatPortOfTheClientsHost) {
    auto& port = openPort(true);
    auto mine = test::udpSocketOn(io);
    const std::string request = naming({0, 0, 0, 0}, mine);
    auto client = associateFrom(port.port, std::move(mine), request);
    ASSERT_TRUE(client);
    auto other = test::udpSocketOn(io);
    expectOnlyTheClientHeard(*client, other);
}

TEST_F(UdpRoadTest, AnotherAccountSpeakingFirstCannotTakeTheAssociation) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "the client's socket named" : "nothing named");
        auto& port = openPort(true);
        auto mine = test::udpSocketOn(io);
        const std::string request = named ? naming({127, 0, 0, 1}, mine) : test::associateAnyRequest();
        auto client = associateFrom(port.port, std::move(mine), request);
        ASSERT_TRUE(client);
        auto intruder = test::udpSocketOfNobody(io);
        ASSERT_TRUE(intruder);
        expectOnlyTheClientHeard(*client, *intruder);
    }
}

// The association's lines carry the id of the connection that asked for it,
// as that connection's close line does.
TEST_F(UdpRoadTest, TheClosingLineCountsTheDatagramsOfOtherSenders) {
    std::mutex mutex;
    std::vector<test::LogLine> lines;
    core::log::setSinkForTesting([&](core::log::Stream, std::string_view text) {
        std::lock_guard lock(mutex);
        lines.push_back(test::splitLogLine(text));
    });
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    expectEcho(*client, "first");
    auto other = test::udpSocketOn(io);
    for (int i = 0; i < 3; ++i) other.send_to(asio::buffer(udpToName(testbed::names::UdpEcho, 7, "x")), client->relay);
    expectEcho(*client, "second");
    const std::string closing = "udp address " + client->relay.address().to_string() + ":" +
                                std::to_string(client->relay.port()) +
                                " associated closed; dropped 3 datagrams from other senders";
    const std::string controlClosed =
        "conn 127.0.0.1:" + std::to_string(client->control.local_endpoint().port()) + " closed: ";
    client->control.close();
    const auto find = [&](auto matches) -> std::optional<test::LogLine> {
        std::lock_guard lock(mutex);
        const auto found = std::find_if(lines.begin(), lines.end(), matches);
        return found == lines.end() ? std::nullopt : std::optional(*found);
    };
    std::optional<test::LogLine> closingLine, controlLine;
    const bool logged = test::eventually([&] {
        closingLine = find([&](const test::LogLine& line) { return line.text.find(closing) != std::string::npos; });
        controlLine = find([&](const test::LogLine& line) { return line.text.rfind(controlClosed, 0) == 0; });
        return closingLine && controlLine;
    });
    core::log::setSinkForTesting({});
    ASSERT_TRUE(logged) << closing;
    EXPECT_FALSE(closingLine->connection.empty());
    EXPECT_EQ(closingLine->connection, controlLine->connection);
}

TEST_F(UdpRoadTest, AnUpstreamThatRefusesEndsTheAssociation) {
    shortenTimeouts([](Timeouts& t) { t.retryPause = 5ms; });
    addRule({.host = testbed::names::UdpEcho, .rep = 0x09});
    auto& port = openPort(true);
    auto client = associate(port.port);
    ASSERT_TRUE(client);
    send(*client, udpToName(testbed::names::UdpEcho, 7, "refused"));
    EXPECT_TRUE(test::peerClosed(client->control, 3s));
    EXPECT_TRUE(relaySocketClosed(*client));
}

}  // namespace
}  // namespace zantaro::core
