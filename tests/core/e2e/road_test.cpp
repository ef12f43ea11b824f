// A forwarded port end to end against the testbed, over QUIC and over the
// direct path: real clients, real upstream servers, real destinations.
#include "support/curl.h"
#include "support/road_fixture.h"

#include <thread>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;
using test::readExactly;
using test::tcp;

using test::Road;
using test::roadName;

// Runs curl through the SOCKS5 port and gives what it printed.
std::string curlThrough(uint16_t port, const std::string& url, const std::string& login = {}) {
    // --socks5-hostname hands the name to the port unresolved, so the upstream resolves testbed
    // names such as http.testbed.
    std::string arguments = "--socks5-hostname 127.0.0.1:" + std::to_string(port);
    // An empty login sends no credentials, which is how the roads without local auth are reached.
    if (!login.empty()) arguments += " --proxy-user " + login;
    return test::runCurl(arguments + " " + url).output;
}

class RoadTest : public test::RoadFixture, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        // Comes after the base SetUp so the fixture it configures already exists; it selects
        // whether the port demands a user name and password.
        useLocalAuth(GetParam().localAuth);
    }
    std::optional<std::pair<std::string, std::string>> login() const {
        // Without local auth the SOCKS5 helpers get no credentials and offer none.
        if (!GetParam().localAuth) return std::nullopt;
        return std::pair<std::string, std::string>{"alice", "Secret"};
    }
    // The road actually taken: QUIC streams or direct TCP connections.
    void expectTransport() {
        const auto seen = counters();
        // Over QUIC every client of the test shares one connection as streams; the direct path
        // opens at least one TCP connection of its own.
        if (GetParam().quic) {
            EXPECT_EQ(seen.quicConnections, 1u);
            EXPECT_EQ(seen.tcpConnections, 0u);
        } else {
            EXPECT_EQ(seen.quicConnections, 0u);
            EXPECT_GE(seen.tcpConnections, 1u);
        }
    }
};

TEST_P(RoadTest, CurlReachesTheHttpDestination) {
    auto& port = openPort(GetParam().quic);
    // The same credentials as login(), in curl's user:password form.
    const std::string loginText = GetParam().localAuth ? "alice:Secret" : "";
    EXPECT_EQ(curlThrough(port.port, "http://http.testbed/", loginText), testbed::HttpRootBody);
    // A 100000-byte body checks that a large answer comes through whole, not just the first reads.
    EXPECT_EQ(curlThrough(port.port, "http://http.testbed/bytes/100000", loginText).size(), 100000u);
    if (GetParam().localAuth) {
        // With the wrong password the port refuses and curl prints nothing.
        EXPECT_EQ(curlThrough(port.port, "http://http.testbed/", "alice:wrong"), "");
    }
    expectTransport();
}

TEST_P(RoadTest, ASocksClientReachesTheEchoDestination) {
    auto& port = openPort(GetParam().quic);
    auto session = test::socks5Connect(io, port.port, testbed::names::Echo, 7, login());
    ASSERT_TRUE(session);
    // Three exchanges on one session show the relay stays open between writes.
    for (int round = 0; round < 3; ++round) {
        const std::string message = "round " + std::to_string(round);
        test::writeAll(session->socket, message);
        EXPECT_EQ(readExactly(session->socket, message.size()), message);
    }
    expectTransport();
}

TEST_P(RoadTest, CountersMatchTheBytesMoved) {
    auto& port = openPort(GetParam().quic);
    auto download = test::socks5Connect(io, port.port, testbed::names::Bulk, 9, login());
    ASSERT_TRUE(download);
    test::writeAll(download->socket, "SEND 1000000\n");
    EXPECT_TRUE(test::readBulk(download->socket, 1000000));
    // Nothing follows the million bytes: the read ends at the close the destination sent, not at a
    // timeout.
    EXPECT_EQ(test::readUntilClosed(download->socket), "");  // the destination's half-close came through
    download->socket.close();

    auto upload = test::socks5Connect(io, port.port, testbed::names::Bulk, 9, login());
    ASSERT_TRUE(upload);
    test::writeAll(upload->socket, "RECV 700000\n" + test::bulkPattern(0, 700000));
    EXPECT_EQ(readExactly(upload->socket, 10), "OK 700000\n");
    upload->socket.close();

    auto metric = port.server()->metric();
    // 13 is "SEND 1000000\n" and 12 is "RECV 700000\n", plus the 700000 uploaded bytes; up is the
    // million sent back plus the 10 of "OK 700000\n".
    const int64_t down = 13 + 12 + 700000;  // client to upstream
    const int64_t up = 1000000 + 10;        // upstream to client
    // Polled because the metric may still be counting after the sockets closed.
    EXPECT_TRUE(test::eventually([&] { return metric->Download.load() == down && metric->Upload.load() == up; }))
        << metric->Download.load() << " " << metric->Upload.load();
    // One stream per session: the download and the upload.
    EXPECT_EQ(metric->Stream.load(), 2);
    EXPECT_TRUE(test::eventually([&] {
        const auto seen = counters();
        return seen.bytesFromClients == static_cast<uint64_t>(down) && seen.bytesToClients == static_cast<uint64_t>(up);
    }));
}

TEST_P(RoadTest, AHalfCloseStillGetsTheWholeAnswer) {
    auto& port = openPort(GetParam().quic);
    auto session = test::socks5Connect(io, port.port, testbed::names::Echo, 7, login());
    ASSERT_TRUE(session);
    test::writeAll(session->socket, "last words");
    // Only our sending side closes; the echo must still answer everything before it closes its
    // side.
    session->socket.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(test::readUntilClosed(session->socket), "last words");
}

TEST_P(RoadTest, ClosingTheInstanceTearsDownItsLiveRelays) {
    auto& port = openPort(GetParam().quic);
    std::vector<test::Socks5Session> sessions;
    for (int i = 0; i < 3; ++i) {
        auto session = test::socks5Connect(io, port.port, testbed::names::Echo, 7, login());
        ASSERT_TRUE(session);
        test::writeAll(session->socket, "x");
        EXPECT_EQ(readExactly(session->socket, 1), "x");
        sessions.push_back(std::move(*session));
    }
    port.instance->Close();
    // has_value means each session saw the close, rather than the read giving up.
    for (auto& session : sessions) EXPECT_TRUE(test::readUntilClosed(session.socket).has_value());
    if (GetParam().quic) {
        // Over QUIC one connection close reaches the upstream, with code 0.
        EXPECT_TRUE(test::eventually([&] { return counters().connectionClosesReceived == 1; }));
        EXPECT_EQ(counters().closeCodesReceived[0], 1u);
    }
}

TEST_P(RoadTest, TheConnectivityTestReachesItsTargetAndLetsItsTunnelGo) {
    auto& port = openPort(GetParam().quic);
    // TestConnect runs on a strand of its own until it returns its result.
    EXPECT_TRUE(test::runOn(test::newStrand(), port.instance->TestConnect()));
    const auto seen = counters();
    ASSERT_FALSE(seen.destinations.empty());
    EXPECT_EQ(seen.destinations.back(), "www.google.com:443");
    if (GetParam().quic) {
        // The test's stream is reset once it ends, so its tunnel is released rather than left
        // open.
        EXPECT_TRUE(test::eventually([&] { return counters().streamResetsReceived == 1; }));
    }
}

// Every road the testbed offers, each run named by roadName.
INSTANTIATE_TEST_SUITE_P(Roads, RoadTest, test::everyRoad(), roadName);

}  // namespace
}  // namespace zantaro::core
