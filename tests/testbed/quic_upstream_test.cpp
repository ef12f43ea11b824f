// The QUIC path of an upstream server: handshake with ALPN "prx", the
// credential datagram, one SOCKS5 request per stream, relayed bytes, UDP frames.
#include "testbed/destinations/bulk_pattern.h"
#include "testbed/upstream/tunnel_io.h"

#include "quic_fixture.h"
#include "support/free_ports.h"

#include <boost/asio/ip/udp.hpp>

namespace zantaro::testbed {
namespace {

using testing::bytes;
using testing::QuicClientOptions;
using testing::QuicTestClient;

class QuicUpstream : public testing::QuicFixture {};

// The 10-byte request and reply are not counted: both byte counters equal the 11 bytes of "hello,
// echo". Upstream 1 saw no handshake at all.
TEST_F(QuicUpstream, HandshakeLoginAndConnectCarryBytesToTheEchoDestination) {
    auto client = connectClient(0);
    EXPECT_EQ(client->negotiatedAlpn(), "prx");
    EXPECT_TRUE(client->peerAcceptsDatagrams());
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    auto port = testbed.echoEndpoint().port();
    EXPECT_EQ(reply->substr(0, 8), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01", 8)) << "REP 0 and 127.0.0.1";
    // BND.PORT is bytes 8 and 9, most significant first; for example 0x9c 0x40 gives 40000. It
    // must differ from the echo destination's listening port.
    EXPECT_NE((static_cast<uint8_t>((*reply)[8]) << 8) | static_cast<uint8_t>((*reply)[9]), port)
        << "BND.PORT is the upstream's own end of the destination connection";
    client->write(stream, "hello, echo");
    EXPECT_EQ(client->read(stream, 11), "hello, echo");

    auto counters = testbed.upstream(0).counters();
    EXPECT_EQ(counters.quicConnections, 1u);
    EXPECT_EQ(counters.handshakes, 1u);
    EXPECT_EQ(counters.datagrams, 1u);
    EXPECT_EQ(counters.credentialsAccepted, 1u);
    EXPECT_EQ(counters.streams, 1u);
    EXPECT_EQ(counters.connectRequests, 1u);
    EXPECT_EQ(counters.destinations, std::vector<std::string>{"echo.testbed:7"});
    EXPECT_EQ(counters.logins, std::vector<std::string>{testbed.proxyOnUpstream(0).username});
    EXPECT_EQ(counters.bytesFromClients, 11u);
    EXPECT_EQ(counters.bytesToClients, 11u);
    EXPECT_EQ(testbed.upstream(1).counters().handshakes, 0u);
}

// 256 KiB is echoed back in full. This gives the path enough traffic to grow the client's packets.
TEST_F(QuicUpstream, ABulkReplyGrowsPastTheMinimumPacketSizeAndFitsAnEthernetPath) {
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    const std::string payload(256 * 1024, 'm');
    client->write(stream, payload);
    EXPECT_EQ(client->read(stream, payload.size()), payload);
    // Larger packets than QUIC's 1200-byte floor, once the path proved them;
    // never more than a 1500-byte link carries.
    EXPECT_GT(client->largestDatagram(), 1200u);
    // 1452 is 1500 minus a 40-byte IPv6 header and an 8-byte UDP header.
    EXPECT_LE(client->largestDatagram(), 1452u);
}

// The client offers only ALPN "h3", so the connect must fail within the 2 s limit and the server
// must count no handshake.
TEST_F(QuicUpstream, OnlyAlpnPrxIsServed) {
    QuicClientOptions options;
    options.alpn = "h3";
    QuicTestClient client(options);
    EXPECT_FALSE(client.connect("127.0.0.1", testbed.upstream(0).port(), std::chrono::milliseconds(2000)));
    EXPECT_EQ(testbed.upstream(0).counters().handshakes, 0u);
}

// All five streams get their replies before any FIN is sent, so they are open at the same time on
// one connection to upstream 1.
TEST_F(QuicUpstream, ManyStreamsShareOneConnectionAndHalfClosesPassThrough) {
    auto client = connectClient(1);
    std::vector<int64_t> streams;
    for (int i = 0; i < 5; ++i) {
        auto [stream, reply] = request(*client, echoRequest());
        ASSERT_TRUE(reply);
        streams.push_back(stream);
    }
    // The third argument sets FIN, which half-closes each stream after its text.
    for (size_t i = 0; i < streams.size(); ++i) client->write(streams[i], "stream " + std::to_string(i), true);
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(client->readToEnd(streams[i]), "stream " + std::to_string(i)) << "the echo's FIN follows ours";
    }
    EXPECT_EQ(testbed.upstream(1).counters().streams, 5u);
    EXPECT_EQ(testbed.upstream(1).counters().quicConnections, 1u);
}

TEST_F(QuicUpstream, AWrongLoginClosesTheConnectionWithCode100) {
    struct Case {
        std::string user;
        std::string password;
    };
    const auto& own = testbed.proxyOnUpstream(0);
    const auto& elsewhere = testbed.proxyOnUpstream(1);
    // Three rejected logins: a wrong password, another upstream's valid proxy login, and an empty
    // user name with an empty password.
    std::vector<Case> cases{{own.username, "wrong"}, {elsewhere.username, elsewhere.password}, {"", ""}};
    for (const auto& c : cases) {
        // Passing false for sendLogin skips the automatic login, so each case sends its own
        // credential datagram.
        auto client = connectClient(0, {}, false);
        ASSERT_TRUE(client->sendDatagram(testing::credentialDatagram(c.user, c.password)));
        auto close = client->waitForClose();
        ASSERT_TRUE(close) << c.user;
        EXPECT_TRUE(close->application);
        EXPECT_EQ(close->code, 100u);
        EXPECT_EQ(close->reason, "authentication failed");
    }
    auto malformed = connectClient(0, {}, false);
    ASSERT_TRUE(malformed->sendDatagram(bytes({0x05, 9, 'x'})));
    ASSERT_TRUE(malformed->waitForClose());
    auto counters = testbed.upstream(0).counters();
    // The three bad logins and the malformed datagram make four rejections, and each one closed
    // its connection.
    EXPECT_EQ(counters.credentialsRejected, 4u);
    EXPECT_EQ(counters.connectionClosesSent, 4u);
}

// With credentialWait at 150 ms, a stream opened before any login waits that long and then the
// connection closes with code 100. The check allows 140 ms, 10 ms under the wait, as slack.
TEST_F(QuicUpstream, StreamsWaitForTheLoginAndAreRefusedWithoutOne) {
    testbed.upstream(0).updateFaults(
        [](ServerFaults& faults) { faults.credentialWait = std::chrono::milliseconds(150); });
    auto client = connectClient(0, {}, false);
    auto stream = client->openStream();
    ASSERT_TRUE(stream);
    auto started = std::chrono::steady_clock::now();
    client->write(*stream, echoRequest());
    auto close = client->waitForClose();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, 100u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(140));
    EXPECT_EQ(client->available(*stream), "") << "no reply before a login";

    // A login that arrives while the stream waits lets it through.
    auto late = connectClient(0, {}, false);
    auto waiting = late->openStream();
    ASSERT_TRUE(waiting);
    late->write(*waiting, echoRequest());
    // Pumping for 50 ms lets the request reach the server and start waiting before the login is
    // sent.
    late->pump(std::chrono::milliseconds(50));
    const auto& proxy = testbed.proxyOnUpstream(0);
    ASSERT_TRUE(late->sendDatagram(testing::credentialDatagram(proxy.username, proxy.password)));
    EXPECT_TRUE(late->read(*waiting, 10));
}

// With ResetStreams, a refused login resets each stream with the configured code 105 and leaves
// the connection open.
TEST_F(QuicUpstream, TheRefusalCanResetStreamsInstead) {
    testbed.upstream(0).updateFaults([](ServerFaults& faults) {
        faults.refusal.kind = LoginRefusal::Kind::ResetStreams;
        faults.refusal.code = 105;
    });
    auto client = connectClient(0, {}, false);
    ASSERT_TRUE(client->sendDatagram(testing::credentialDatagram("nobody", "nothing")));
    auto stream = client->openStream();
    ASSERT_TRUE(stream);
    client->write(*stream, echoRequest());
    EXPECT_EQ(client->waitForReset(*stream), 105u);
    EXPECT_FALSE(client->closed());
}

// Upstream 2 drops the credential datagram after counting it. The stream therefore waits 100 ms
// for a login that never comes and is closed with code 100.
TEST_F(QuicUpstream, ADroppedCredentialDatagramCountsAsNone) {
    testbed.upstream(2).updateFaults([](ServerFaults& faults) {
        faults.dropCredentialDatagram = true;
        faults.credentialWait = std::chrono::milliseconds(100);
    });
    auto client = connectClient(2);
    auto stream = client->openStream();
    ASSERT_TRUE(stream);
    client->write(*stream, echoRequest());
    auto close = client->waitForClose();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, 100u);
    // The datagram was received and counted, yet no credential was accepted.
    EXPECT_EQ(testbed.upstream(2).counters().datagrams, 1u);
    EXPECT_EQ(testbed.upstream(2).counters().credentialsAccepted, 0u);
}

TEST_F(QuicUpstream, RefusedDatagramsLeaveNoWayToSendTheLogin) {
    testbed.upstream(0).updateFaults([](ServerFaults& faults) { faults.refuseDatagrams = true; });
    QuicTestClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", testbed.upstream(0).port()));
    // The server's refusal is visible after the handshake: the client's sendDatagram fails on its
    // own side.
    EXPECT_FALSE(client.peerAcceptsDatagrams());
    const auto& proxy = testbed.proxyOnUpstream(0);
    EXPECT_FALSE(client.sendDatagram(testing::credentialDatagram(proxy.username, proxy.password)));
}

TEST_F(QuicUpstream, DestinationsAreReachedOnlyOnLoopback) {
    auto client = connectClient(0);
    // A listener that is gone: its port refuses.
    const uint16_t closedPort = zantaro::test::refusingPort();
    ASSERT_NE(closedPort, 0);
    struct Case {
        std::string request;
        uint8_t rep;
    };
    // SOCKS5 REP values expected here: 0x04 host unreachable for every address off loopback, 0x05
    // connection refused for the closed loopback port, and 0x00 for the echo. Command 0x02 (BIND)
    // gets 0x07, command not supported.
    std::vector<Case> cases{
        {testing::requestForIpv4(0x01, asio::ip::make_address_v4("93.184.216.34"), 80), 0x04},
        {testing::requestForIpv4(0x01, asio::ip::make_address_v4("10.1.2.3"), 80), 0x04},
        {testing::requestForName(0x01, "example.com", 443), 0x04},
        {testing::requestForIpv4(0x01, asio::ip::make_address_v4("127.0.0.1"), closedPort), 0x05},
        {testing::requestForIpv4(0x01, asio::ip::make_address_v4("127.0.0.1"), testbed.echoEndpoint().port()), 0x00},
        {testing::requestForName(0x01, "localhost", testbed.echoEndpoint().port()), 0x00},
        {testing::requestForName(0x02, names::Echo, 7), 0x07},
    };
    for (const auto& c : cases) {
        auto [stream, reply] = request(*client, c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(static_cast<uint8_t>((*reply)[1]), c.rep);
        // readToEnd succeeds only once a FIN arrives, which shows a failure reply ends its stream.
        if (c.rep != 0) {
            EXPECT_TRUE(client->readToEnd(stream)) << "a failure reply ends with a FIN";
        }
    }
}

// The connectivity-test target answers REP 0 on any upstream. Bytes sent to it are counted and
// discarded, and its FIN answers the client's FIN.
TEST_F(QuicUpstream, TheConnectivityTestTargetIsReachableWithoutANetwork) {
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, testing::requestForName(0x01, names::ConnectivityTest, 443));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 0x00);
    client->write(stream, std::string(1, '\x01'), true);
    EXPECT_EQ(client->readToEnd(stream), "") << "bytes are dropped and the FIN answered";
    EXPECT_EQ(testbed.upstream(0).counters().bytesFromClients, 1u);
}

TEST_F(QuicUpstream, UdpAssociateCarriesFramesToTheUdpEchoAndBack) {
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, testing::requestForName(0x03, names::UdpEcho, 0));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 0x00);
    // Two frames go out in one write: marker, then 0x06, then a two-byte length, then the payload.
    // The frames are "abc" (length 3, 7 bytes) and an empty one (length 0, 4 bytes), 11 bytes in
    // all.
    client->write(stream, std::string("\x0a\x06\x00\x03"
                                      "abc"
                                      "\x0a\x06\x00\x00",
                                      11));
    EXPECT_EQ(client->read(stream, 7), std::string("\x0a\x06\x00\x03"
                                                   "abc",
                                                   7));
    // Each datagram comes back as its own frame, so the counters show two frames in each
    // direction.
    EXPECT_EQ(client->read(stream, 4), std::string("\x0a\x06\x00\x00", 4)) << "an empty datagram makes an empty frame";
    auto counters = testbed.upstream(0).counters();
    EXPECT_EQ(counters.udpAssociates, 1u);
    EXPECT_EQ(counters.udpFramesReceived, 2u);
    EXPECT_EQ(counters.udpFramesSent, 2u);
}

// A client frame whose marker is 0xee instead of 0x0a makes the server reset the stream as
// malformed and count one bad request.
TEST_F(QuicUpstream, AClientFrameWithAWrongMarkerResetsTheAssociation) {
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, testing::requestForName(0x03, names::UdpEcho, 0));
    ASSERT_TRUE(reply);
    client->write(stream, std::string("\xee\x06\x00\x01x", 5));
    EXPECT_EQ(client->waitForReset(stream), MalformedRequestCode);
    EXPECT_EQ(testbed.upstream(0).counters().badRequests, 1u);
}

// Changing byte 0, the SOCKS version, from 5 to 4 makes the request malformed, so the stream is
// reset instead of getting a reply.
TEST_F(QuicUpstream, ABadRequestVersionResetsTheStream) {
    auto client = connectClient(0);
    auto stream = client->openStream();
    ASSERT_TRUE(stream);
    std::string request = echoRequest();
    request[0] = 0x04;
    client->write(*stream, request);
    EXPECT_EQ(client->waitForReset(*stream), MalformedRequestCode);
}

TEST_F(QuicUpstream, BulkBytesCrossIntactInBothDirections) {
    auto client = connectClient(0);
    constexpr size_t Size = 3 * 1024 * 1024;
    auto [down, downReply] = request(*client, testing::requestForName(0x01, names::Bulk, 9));
    ASSERT_TRUE(downReply);
    // The Bulk destination answers "SEND n" followed by FIN with n bytes of its pattern and then a
    // FIN. The 20 s timeouts allow time for 3 MiB.
    client->write(down, "SEND " + std::to_string(Size) + "\n", true);
    auto received = client->readToEnd(down, std::chrono::seconds(20));
    ASSERT_TRUE(received);
    ASSERT_EQ(received->size(), Size);
    std::string expected(Size, '\0');
    // The expected bytes are the pattern from offset 0 over the same 3 MiB.
    fillBulkPattern(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(expected.data()), Size));
    // Comparing inside EXPECT_TRUE avoids printing two 3 MiB strings on failure.
    EXPECT_TRUE(*received == expected);

    auto [up, upReply] = request(*client, testing::requestForName(0x01, names::Bulk, 9));
    ASSERT_TRUE(upReply);
    // "RECV n" followed by n pattern bytes must be answered with "OK n", which shows the upload
    // arrived intact.
    client->write(up, "RECV " + std::to_string(Size) + "\n" + expected, true);
    EXPECT_EQ(client->readToEnd(up, std::chrono::seconds(20)), "OK " + std::to_string(Size) + "\n");
}

TEST_F(QuicUpstream, ResetsAndClosesFromTheClientAreCountedWithTheirCodes) {
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    client->resetStream(stream, 0);
    // The reset and the close reach the server asynchronously, so the test polls the counters for
    // up to 2 s before checking the per-code maps.
    ASSERT_TRUE(
        waitUntil([&] { return testbed.upstream(0).counters().streamResetsReceived == 1; }, std::chrono::seconds(2)));
    // resetCodesReceived maps each code to how many times it arrived; here code 0 arrived once.
    EXPECT_EQ(testbed.upstream(0).counters().resetCodesReceived, (std::map<uint64_t, uint64_t>{{0, 1}}));
    client->close(0);
    ASSERT_TRUE(waitUntil([&] { return testbed.upstream(0).counters().connectionClosesReceived == 1; },
                          std::chrono::seconds(2)));
    EXPECT_EQ(testbed.upstream(0).counters().closeCodesReceived, (std::map<uint64_t, uint64_t>{{0, 1}}));
}

}  // namespace
}  // namespace zantaro::testbed
