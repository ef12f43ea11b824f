// The direct path of an upstream server: SOCKS5 over TCP with the RFC 1929
// login, on the QUIC server's port number. curl is the client where it fits.
#include "child_process.h"
#include "testbed_fixture.h"

#include "support/loopback.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace zantaro::testbed {
namespace {

using testing::bytes;
using testing::runCommand;
using zantaro::test::readExactly;

// 01 ULEN user PLEN password (RFC 1929).
std::string loginMessage(const CatalogueProxy& proxy) {
    // The length bytes are single octets, so a username or password over 255 bytes does not fit in
    // this message.
    std::string login{0x01, static_cast<char>(proxy.username.size())};
    login += proxy.username;
    login += static_cast<char>(proxy.password.size());
    login += proxy.password;
    return login;
}

class DirectSocks : public testing::TestbedFixture {
protected:
    // This is curl's user:password@host:port form for a proxy address.
    std::string proxyUrl(size_t upstream, const std::string& user, const std::string& password) {
        return user + ":" + password + "@" + testbed.upstream(upstream).address();
    }

    std::string rightLogin(size_t upstream) {
        // A proxy assigned to this upstream, so its login is one that this upstream accepts.
        const auto& proxy = testbed.proxyOnUpstream(upstream);
        return proxyUrl(upstream, proxy.username, proxy.password);
    }

    // A TCP connection to the upstream that went through greeting and login.
    asio::ip::tcp::socket loggedIn(asio::io_context& io, size_t upstream) {
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), testbed.upstream(upstream).port()});
        // The SOCKS5 greeting offers a single method, 0x02 username/password. The reply 05 02
        // selects it, and the login status 0x00 means accepted.
        asio::write(socket, asio::buffer(bytes({0x05, 0x01, 0x02})));
        EXPECT_EQ(readExactly(socket, 2), testing::text(bytes({0x05, 0x02})));
        asio::write(socket, asio::buffer(loginMessage(testbed.proxyOnUpstream(upstream))));
        EXPECT_EQ(readExactly(socket, 2), testing::text(bytes({0x01, 0x00})));
        return socket;
    }
};

TEST_F(DirectSocks, CurlWithTheRightLoginReachesTheHttpDestinationByName) {
    // With --socks5-hostname curl sends the host name unresolved, so the upstream records
    // "http.testbed:80". -q skips curl's config file, and -m 10 caps the run at ten seconds.
    auto result = runCommand({"/usr/bin/curl", "-q", "-s", "-m", "10", "-H", "X-Probe: direct", "--socks5-hostname",
                              rightLogin(1), "http://http.testbed/echo"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    auto echo = nlohmann::json::parse(result.output);
    EXPECT_EQ(echo["method"], "GET");
    bool probed = false;
    // The echo lists headers as [name, value] pairs.
    for (const auto& header : echo["headers"]) probed |= header[0] == "X-Probe" && header[1] == "direct";
    EXPECT_TRUE(probed);
    auto logged = testbed.httpDestinationLog().all();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].header("X-Probe"), "direct");

    auto counters = testbed.upstream(1).counters();
    EXPECT_EQ(counters.tcpConnections, 1u);
    EXPECT_EQ(counters.directLoginsAccepted, 1u);
    EXPECT_EQ(counters.connectRequests, 1u);
    EXPECT_EQ(counters.destinations, std::vector<std::string>{"http.testbed:80"});
}

TEST_F(DirectSocks, CurlWithAnIpDestinationGetsTheKnownBody) {
    std::string url = "http://127.0.0.1:" + std::to_string(testbed.httpEndpoint().port()) + "/";
    // With --socks5 and a literal IP address in the URL, the CONNECT carries an IPv4 destination
    // rather than a name.
    auto result = runCommand({"/usr/bin/curl", "-q", "-s", "-m", "10", "--socks5", rightLogin(0), url});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, HttpRootBody);
}

TEST_F(DirectSocks, CurlWithAWrongLoginIsRefused) {
    const auto& proxy = testbed.proxyOnUpstream(0);
    const auto& elsewhere = testbed.proxyOnUpstream(2);
    for (const auto& url :
         {proxyUrl(0, proxy.username, "wrong"), proxyUrl(0, elsewhere.username, elsewhere.password)}) {
        auto result =
            runCommand({"/usr/bin/curl", "-q", "-s", "-m", "10", "--socks5-hostname", url, "http://http.testbed/"});
        EXPECT_EQ(result.exitCode, 97) << "curl's proxy handshake error";
        EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(testbed.upstream(0).counters().directLoginsRejected, 2u);
    // A refused login never reaches the destination, so the HTTP log stays empty.
    EXPECT_EQ(testbed.httpDestinationLog().size(), 0u);
}

TEST_F(DirectSocks, TheHandshakeFollowsRfc1928AndRfc1929ByteForByte) {
    asio::io_context io;
    auto socket = loggedIn(io, 0);
    // Command 0x01 is CONNECT in RFC 1928, here to the echo destination on port 7.
    asio::write(socket, asio::buffer(testing::requestForName(0x01, names::Echo, 7)));
    // Ten bytes is the reply with an IPv4 bound address: four header bytes, four address bytes and
    // two port bytes.
    auto reply = readExactly(socket, 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->substr(0, 8), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01", 8));
    asio::write(socket, asio::buffer(std::string("ping")));
    EXPECT_EQ(readExactly(socket, 4), "ping");
    socket.shutdown(asio::ip::tcp::socket::shutdown_send);
    EXPECT_TRUE(zantaro::test::peerClosed(socket, std::chrono::seconds(2))) << "the half-close crosses";
}

TEST_F(DirectSocks, ARefusedGreetingOrLoginEndsTheConnection) {
    asio::io_context io;
    {
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), testbed.upstream(0).port()});
        // Offering only method 0x00, with no login, must be answered 05 FF, meaning no acceptable
        // method, and then a close.
        asio::write(socket, asio::buffer(bytes({0x05, 0x01, 0x00})));
        EXPECT_EQ(readExactly(socket, 2), testing::text(bytes({0x05, 0xFF}))) << "no login offered";
        EXPECT_TRUE(zantaro::test::peerClosed(socket, std::chrono::seconds(2)));
    }
    {
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), testbed.upstream(0).port()});
        // Greeting and login arrive in one write. The upstream must parse both, select 0x02,
        // answer status 0x01 to the unknown user "x", and close.
        asio::write(socket, asio::buffer(bytes({0x05, 0x01, 0x02, 0x01, 1, 'x', 1, 'y'})));
        EXPECT_EQ(readExactly(socket, 4), testing::text(bytes({0x05, 0x02, 0x01, 0x01})));
        EXPECT_TRUE(zantaro::test::peerClosed(socket, std::chrono::seconds(2)));
    }
}

TEST_F(DirectSocks, ScriptedGreetingAndLoginRepliesAreSentAsGiven) {
    struct Case {
        std::optional<std::string> greeting;
        std::optional<uint8_t> status;
        std::string expected;
    };
    std::vector<Case> cases{
        {std::string("\x05\xff", 2), std::nullopt, std::string("\x05\xff", 2)},
        {std::string("\x05\x02\x00", 3), std::nullopt, std::string("\x05\x02\x00", 3)},
        {std::nullopt, uint8_t{0x01}, std::string("\x05\x02\x01\x01", 4)},
    };
    std::string login = loginMessage(testbed.proxyOnUpstream(0));
    for (const auto& c : cases) {
        // Both fields are overwritten in every round, so a scripted value from an earlier case
        // does not carry into the next.
        testbed.upstream(0).updateFaults([&](ServerFaults& faults) {
            faults.greetingReply = c.greeting;
            faults.loginStatus = c.status;
        });
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), testbed.upstream(0).port()});
        asio::write(socket, asio::buffer(bytes({0x05, 0x01, 0x02})));
        // The scripted greeting reply comes back byte for byte even where it disagrees with what
        // was offered. Without one the default is 05 02.
        EXPECT_EQ(readExactly(socket, c.greeting ? c.greeting->size() : 2),
                  c.greeting ? *c.greeting : std::string("\x05\x02", 2));
        // Only the case with a scripted status goes on to log in, and gets that status even though
        // the login is right.
        if (c.status) {
            asio::write(socket, asio::buffer(login));
            EXPECT_EQ(readExactly(socket, 2), std::string("\x01\x01", 2));
        }
    }
    // With rejectLogins set, even the correct credentials are refused.
    testbed.upstream(0).updateFaults([](ServerFaults& faults) { faults.rejectLogins = true; });
    auto result = runCommand(
        {"/usr/bin/curl", "-q", "-s", "-m", "10", "--socks5-hostname", rightLogin(0), "http://http.testbed/"});
    EXPECT_EQ(result.exitCode, 97) << "every login is wrong now";
}

TEST_F(DirectSocks, ConnectRulesApplyToTheDirectPathToo) {
    // Each rule fires once and applies only to the direct transport. The test expects them to be
    // met in the order added: the first CONNECT gets the scripted reply code, the second a reset.
    ConnectRule refuse;
    refuse.transport = Transport::Direct;
    refuse.rep = 0x09;
    refuse.times = 1;
    testbed.faults().addConnectRule(refuse);
    ConnectRule drop;
    drop.transport = Transport::Direct;
    drop.resetStream = 0;
    drop.times = 1;
    testbed.faults().addConnectRule(drop);

    asio::io_context io;
    auto first = loggedIn(io, 0);
    asio::write(first, asio::buffer(testing::requestForName(0x01, names::Echo, 7)));
    auto reply = readExactly(first, 10);
    ASSERT_TRUE(reply);
    // Byte 1 of the reply is RFC 1928's REP field, which carries the scripted code.
    EXPECT_EQ((*reply)[1], 0x09);

    auto second = loggedIn(io, 0);
    asio::write(second, asio::buffer(testing::requestForName(0x01, names::Echo, 7)));
    // An empty result means the connection ended before the 10-byte reply.
    EXPECT_FALSE(readExactly(second, 10)) << "a reset drops the TCP connection";
}

TEST_F(DirectSocks, UdpAssociateFramesTravelOnTheTcpTunnel) {
    asio::io_context io;
    auto socket = loggedIn(io, 2);
    // Command 0x03 is UDP ASSOCIATE in RFC 1928. On this path the datagrams are then framed on the
    // same TCP connection.
    asio::write(socket, asio::buffer(testing::requestForName(0x03, names::UdpEcho, 0)));
    auto reply = readExactly(socket, 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 0x00);
    asio::write(socket, asio::buffer(std::string("\x0a\x06\x00\x04ping", 8)));
    // The frame comes back byte for byte, and the upstream counts one frame sent.
    EXPECT_EQ(readExactly(socket, 8), std::string("\x0a\x06\x00\x04ping", 8));
    EXPECT_EQ(testbed.upstream(2).counters().udpFramesSent, 1u);
}

TEST_F(DirectSocks, ADestinationThatIsNotUtf8LeavesTheCountersReadable) {
    asio::io_context io;
    auto socket = loggedIn(io, 0);
    // The destination name starts with two bytes that are not valid UTF-8.
    asio::write(socket, asio::buffer(testing::requestForName(0x01, "\xff\xfe.testbed", 80)));
    ASSERT_TRUE(readExactly(socket, 10)) << "the request is answered";

    // The counters are fetched twice, so a first rendering of the bad name must leave later ones
    // valid as well.
    for (int round = 0; round < 2; ++round) {
        auto reply = testing::httpRequest(testbed.restPort(), "GET", "/_testbed/counters");
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto destinations = reply.json()["upstreams"][0]["destinations"];
        ASSERT_EQ(destinations.size(), 1u);
        EXPECT_EQ(destinations[0], "\xef\xbf\xbd\xef\xbf\xbd.testbed:80") << "each bad byte becomes U+FFFD";
    }
}

}  // namespace
}  // namespace zantaro::testbed
