// The QUIC road against the testbed's upstream: one cached connection per
// port, the judgement of each reset and close code, keep-alive and idle
// time-out, stream credit, the credential datagram and flow control.
#include "support/road_fixture.h"

#include <thread>
#include <vector>

namespace zantaro::core {
namespace {

using namespace std::chrono_literals;
using test::readExactly;
using test::tcp;

class RoadQuic : public test::RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        shortenTimeouts([](Timeouts& t) { t.retryPause = 5ms; });
        countStatusCalls();
    }

    std::optional<test::Socks5Session> echo(test::RunningInstance& port) {
        auto session = test::socks5Connect(io, port.port, testbed::names::Echo, 7);
        if (!session) return std::nullopt;
        test::writeAll(session->socket, "ping");
        if (readExactly(session->socket, 4) != "ping") return std::nullopt;
        return session;
    }
    proxy::Upstream& upstreamOf(test::RunningInstance& port) { return *port.server()->upstream(); }
};

TEST_F(RoadQuic, EchoThroughOneStream) {
    auto& port = openPort(true);
    ASSERT_TRUE(echo(port));
    const auto seen = counters();
    EXPECT_EQ(seen.quicConnections, 1u);
    EXPECT_EQ(seen.credentialsAccepted, 1u);
    EXPECT_EQ(seen.logins, std::vector<std::string>{testbed.proxyOnUpstream(0).username});
    EXPECT_EQ(seen.streams, 1u);
    EXPECT_EQ(seen.tcpConnections, 0u);
}

TEST_F(RoadQuic, RequestsShareOneConnectionAndSimultaneousOnesMakeOneDial) {
    auto& port = openPort(true);
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] {
            asio::io_context own;
            auto session = test::socks5Connect(own, port.port, testbed::names::Echo, 7);
            if (!session) return;
            test::writeAll(session->socket, "same");
            if (readExactly(session->socket, 4) == "same") ++served;
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(served.load(), 8);
    EXPECT_EQ(counters().quicConnections, 1u);
    EXPECT_EQ(counters().handshakes, 1u);
    EXPECT_EQ(counters().streams, 8u);
}

// --- Table B against the real QUIC server ------------------------------------------

struct CodeCase {
    std::string label;
    bool reset;  // a stream reset, else a connection close
    uint64_t code;
    uint64_t requests;     // attempts that reached the upstream
    uint64_t connections;  // QUIC connections dialled
    int32_t serverRejected;
    bool socks5Only;
    int statusCalls;
};

class RoadQuicCodes : public RoadQuic, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(RoadQuicCodes, EachResetAndCloseCodeIsJudged) {
    const auto& c = GetParam();
    Settings::instance().directSocks5Disabled = true;
    testbed::ConnectRule rule;
    if (c.reset) {
        rule.resetStream = c.code;
    } else {
        rule.closeConnection = c.code;
    }
    addRule(rule);
    auto& port = openPort(true);
    EXPECT_FALSE(test::socks5Connect(io, port.port, testbed::names::Echo, 7));
    EXPECT_TRUE(test::eventually([&] { return statusCalls.load() == c.statusCalls; })) << statusCalls.load();
    EXPECT_EQ(counters().connectRequests, c.requests);
    EXPECT_EQ(counters().quicConnections, c.connections);
    EXPECT_EQ(upstreamOf(port).ServerRecjected.load(), c.serverRejected);
    EXPECT_EQ(upstreamOf(port).Socks5Only.load(), c.socks5Only);
}

INSTANTIATE_TEST_SUITE_P(Codes, RoadQuicCodes,
                         ::testing::Values(CodeCase{"reset_0x70", true, 0x70, 3, 1, 0, false, 1},
                                           CodeCase{"reset_0", true, 0, 3, 1, 0, false, 1},
                                           CodeCase{"reset_100", true, 100, 1, 1, 100000 - 2, false, 3},
                                           CodeCase{"reset_105", true, 105, 1, 1, 0, true, 1},
                                           CodeCase{"reset_7", true, 7, 1, 1, 0, false, 3},
                                           CodeCase{"close_0x70", false, 0x70, 3, 3, 0, false, 1},
                                           CodeCase{"close_0", false, 0, 3, 3, 0, false, 1},
                                           CodeCase{"close_100", false, 100, 1, 1, 100000, false, 1},
                                           CodeCase{"close_105", false, 105, 1, 1, 0, true, 1},
                                           CodeCase{"close_7", false, 7, 1, 1, 2, false, 1}),
                         [](const auto& info) { return info.param.label; });

TEST_F(RoadQuic, AfterCode105TheRequestTakesTheDirectPath) {
    testbed::ConnectRule rule;
    rule.resetStream = 105;
    rule.transport = testbed::Transport::Quic;
    addRule(rule);
    auto& port = openPort(true);
    ASSERT_TRUE(echo(port));
    EXPECT_TRUE(upstreamOf(port).Socks5Only.load());
    EXPECT_EQ(counters().tcpConnections, 1u);
    EXPECT_EQ(counters().directLoginsAccepted, 1u);
    ASSERT_TRUE(echo(port));  // the QUIC path stays skipped
    EXPECT_EQ(counters().streams, 1u);
}

TEST_F(RoadQuic, ReplyCodesNineAndOthers) {
    Settings::instance().directSocks5Disabled = true;
    auto& port = openPort(true);
    testbed::ConnectRule refuse;
    refuse.rep = 0x09;
    refuse.times = 1;
    addRule(refuse);
    EXPECT_FALSE(test::socks5Connect(io, port.port, testbed::names::Echo, 7));
    EXPECT_EQ(counters().connectRequests, 1u);

    testbed::ConnectRule general;
    general.rep = 0x01;
    general.times = 2;
    addRule(general);
    ASSERT_TRUE(echo(port));  // two refusals, then the third attempt gets through
    EXPECT_EQ(counters().connectRequests, 1u + 3u);
}

// One client's malformed request is refused on the port itself: it never
// reaches the upstream, so the port's shared connection, every other client's
// session on it and the port's standing with the upstream are untouched.
TEST_F(RoadQuic, AMalformedRequestIsRefusedHereWhileAnotherSessionGoesOn) {
    auto& port = openPort(true);
    auto session = echo(port);
    ASSERT_TRUE(session);
    const struct {
        const char* name;
        std::string request;
        uint8_t rep;
    } cases[] = {
        {"a login although no auth was chosen", test::bytes({1, 5}) + "alice" + test::bytes({6}) + "Secret", 0x01},
        {"version 4", test::bytes({4, 1, 0, 1, 127, 0, 0, 1, 0, 7}), 0x01},
        {"BIND", test::bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 7}), 0x07},
        {"address type 6", test::bytes({5, 1, 0, 6, 127, 0, 0, 1, 0, 7}), 0x08},
        {"an empty name", test::bytes({5, 1, 0, 3, 0, 0, 7}), 0x01},
    };
    for (const auto& c : cases) {
        auto bad = test::connectTo(io, port.port);
        ASSERT_TRUE(test::socks5Greet(bad)) << c.name;
        test::writeAll(bad, c.request);
        EXPECT_EQ(test::hex(readExactly(bad, 10).value_or("")),
                  test::hex(test::bytes({5, c.rep, 0, 1, 0, 0, 0, 0, 0, 0})))
            << c.name;
        EXPECT_TRUE(test::peerClosed(bad, 5s)) << c.name;

        test::writeAll(session->socket, "still here");
        EXPECT_EQ(readExactly(session->socket, 10), "still here") << c.name;
    }
    const auto seen = counters();
    EXPECT_EQ(seen.badRequests, 0u);
    EXPECT_EQ(seen.quicConnections, 1u);
    EXPECT_EQ(seen.streams, 1u);
    EXPECT_EQ(statusCalls.load(), 0);
    EXPECT_EQ(upstreamOf(port).ServerRecjected.load(), 0);
}

// Where the upstream answered with a failure code, the client gets that code
// in a reply before the close. A refusal of the request itself (command or
// address type) is the client's: not retried, never held against the upstream.
// One that may be the destination's is not retried either: the port's health
// test (one more request) tells whether the upstream works.
TEST_F(RoadQuic, TheUpstreamsFailureCodeReachesTheClient) {
    Settings::instance().directSocks5Disabled = true;
    auto& port = openPort(true);
    const struct {
        uint8_t rep;
        uint64_t requests;  // that reached the upstream
        int statusCalls;    // failure reports
        int workingReports;
    } cases[] = {
        {0x01, 3, 1, 0},
        {0x04, 2, 0, 1},  // host unreachable: the testbed's answer for a name it does not know
        {0x05, 2, 0, 1},
        {0x09, 1, 1, 0},
        {0x07, 1, 0, 0},
        {0x08, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.rep));
        const uint64_t before = counters().connectRequests;
        statusCalls = 0;
        workingReports = 0;
        std::string host = testbed::names::Echo;
        if (c.rep == 0x04) {
            host = "nowhere.testbed";
        } else {
            testbed::ConnectRule refuse;
            refuse.host = host;
            refuse.rep = c.rep;
            addRule(refuse);
        }
        auto client = test::connectTo(io, port.port);
        ASSERT_TRUE(test::socks5Greet(client));
        test::writeAll(client, test::bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + test::bytes({0, 7}));
        EXPECT_EQ(test::hex(readExactly(client, 10, 10s).value_or("")),
                  test::hex(test::bytes({5, c.rep, 0, 1, 0, 0, 0, 0, 0, 0})));
        EXPECT_TRUE(test::peerClosed(client, 5s));
        EXPECT_TRUE(test::eventually([&] { return workingReports.load() == c.workingReports; }));
        EXPECT_EQ(counters().connectRequests - before, c.requests);
        EXPECT_EQ(statusCalls.load(), c.statusCalls);
        testbed.clearFaults();
    }
    EXPECT_EQ(counters().quicConnections, 1u);
    ASSERT_TRUE(echo(port));
}

TEST_F(RoadQuic, RepliesTheCoreDoesNotReadEndTheRequest) {
    Settings::instance().directSocks5Disabled = true;
    auto& port = openPort(true);
    for (int change = 0; change < 2; ++change) {
        testbed::ConnectRule odd;
        if (change == 0) {
            odd.version = 0x04;
        } else {
            odd.atyp = 0x03;
        }
        odd.times = 1;
        addRule(odd);
        EXPECT_FALSE(test::socks5Connect(io, port.port, testbed::names::Echo, 7));
    }
    EXPECT_EQ(counters().connectRequests, 2u);
    EXPECT_EQ(counters().quicConnections, 1u);
    ASSERT_TRUE(echo(port));
}

TEST_F(RoadQuic, AnIPv6BoundReplyReachesTheClientWhole) {
    auto& port = openPort(true);
    testbed::ConnectRule v6;
    v6.atyp = 0x04;
    addRule(v6);
    auto session = test::socks5Connect(io, port.port, testbed::names::Echo, 7);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->reply.size(), 22u);
    test::writeAll(session->socket, "after");
    EXPECT_EQ(readExactly(session->socket, 5), "after");
}

// --- Keep-alive and the idle time-out (real time, shortened) ----------------------

TEST_F(RoadQuic, AnIdleCachedConnectionSurvivesPastTheIdleTimeoutByKeepAlive) {
    shortenTimeouts([](Timeouts& t) { t.quicIdle = 1000ms; });
    auto& port = openPort(true);
    ASSERT_TRUE(echo(port));
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().quicConnections, 1u);
    EXPECT_EQ(counters().idleTimeouts, 0u);
}

// Between requests a connection keeps only its QUIC state: the buffers its
// streams' bytes went through are given back once the last stream is gone,
// and its keep-alives are woken by the loop's quiet clock, not a timer of
// its own. It stays alive that way, and serves the next request.
TEST_F(RoadQuic, AnIdleConnectionGivesBackItsBuffersAndIsKeptAliveByTheLoopsQuietClock) {
    shortenTimeouts([](Timeouts& t) { t.quicIdle = 1000ms; });
    auto& port = openPort(true);
    {
        auto upload = test::socks5Connect(io, port.port, testbed::names::Bulk, 9);
        ASSERT_TRUE(upload);
        constexpr size_t size = 4 * 1000 * 1000;
        test::writeAll(upload->socket, "RECV " + std::to_string(size) + "\n" + test::bulkPattern(0, size));
        ASSERT_EQ(test::readUntilClosed(upload->socket, 10s), "OK " + std::to_string(size) + "\n");
    }
    auto cached = std::dynamic_pointer_cast<proxy::XConnectionQuic>(upstreamOf(port).cachedConnection());
    ASSERT_TRUE(cached);
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto held = cached->quic()->heldForTesting();
            return held.streams == 0 && held.freeBlocks == 0 && held.onQuietClock;
        },
        5s));
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(cached->quic()->terminalError());
    EXPECT_TRUE(cached->quic()->heldForTesting().onQuietClock);
    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().quicConnections, 1u);
    EXPECT_EQ(counters().idleTimeouts, 0u);
}

// A port test (the window's Test, the local API's check) of a port that no
// client has used dials the QUIC connection for itself: it closes as the
// test ends, so a test of every port leaves no connection (its socket, its
// state and its keep-alives) behind; the port's first client dials anew.
TEST_F(RoadQuic, ATestOfAnUnusedPortClosesTheConnectionItDialled) {
    auto& port = openPort(true);
    EXPECT_TRUE(runBlocking(port.instance->TestConnect()));
    EXPECT_EQ(counters().quicConnections, 1u);
    EXPECT_EQ(upstreamOf(port).cachedConnection(), nullptr);
    EXPECT_TRUE(test::eventually([&] { return counters().connectionClosesReceived == 1; }, 5s))
        << "the tested connection stayed open";

    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().quicConnections, 2u);
    // A port its clients use keeps its connection through a test.
    EXPECT_TRUE(runBlocking(port.instance->TestConnect()));
    EXPECT_NE(upstreamOf(port).cachedConnection(), nullptr);
    EXPECT_EQ(counters().quicConnections, 2u);
    EXPECT_EQ(counters().connectionClosesReceived, 1u);
}

TEST_F(RoadQuic, ASilentServerEndsTheConnectionAndTheNextRequestDialsAnew) {
    shortenTimeouts([](Timeouts& t) { t.quicIdle = 1000ms; });
    auto& port = openPort(true);
    ASSERT_TRUE(echo(port));
    auto cached = std::dynamic_pointer_cast<proxy::XConnectionQuic>(upstreamOf(port).cachedConnection());
    ASSERT_TRUE(cached);
    const auto silentFrom = std::chrono::steady_clock::now();
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.silent = true; });
    ASSERT_TRUE(
        test::eventually([&] { return cached->quic()->terminalError() == proxy::ProxyErrc::idle_timeout; }, 10s));
    // Keep-alives went unanswered: the idle time-out (plus one restart by the
    // first of them) ended it.
    EXPECT_GE(std::chrono::steady_clock::now() - silentFrom, 900ms);
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.silent = false; });
    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().quicConnections, 2u);
}

TEST_F(RoadQuic, ADialThatNeverCompletesGivesUpAfterTheDialTimeRealTime) {
    shortenTimeouts([](Timeouts& t) { t.quicDial = 500ms; });
    Settings::instance().directSocks5Disabled = true;
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.silent = true; });
    auto& port = openPort(true);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(test::socks5Connect(io, port.port, testbed::names::Echo, 7));
    const auto took = std::chrono::steady_clock::now() - began;
    // Three attempts, each a dial that gives up after its time.
    EXPECT_GE(took, 3 * 490ms);
    EXPECT_LT(took, 6s);
    EXPECT_EQ(upstreamOf(port).cachedConnection(), nullptr);
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.silent = false; });
    ASSERT_TRUE(echo(port));
}

// An upstream that does not answer QUIC costs one client the dial: the ones
// after it take the direct path at once while QUIC is dialled again behind
// them, and a dial that works takes the port back to QUIC.
TEST_F(RoadQuic, AfterAnUnansweredDialLaterClientsGoDirectAtOnceUntilQuicAnswers) {
    shortenTimeouts([](Timeouts& t) { t.quicDial = 500ms; });
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.silent = true; });
    auto& port = openPort(true);
    ASSERT_TRUE(echo(port));
    // The client's own; the spare for the next may already be logging in.
    EXPECT_GE(counters().tcpConnections, 1u);
    EXPECT_LE(counters().tcpConnections, 2u);

    // Dials from now on would hold a waiting client far longer than its
    // handshake waits for the reply, so these are served without one.
    shortenTimeouts([](Timeouts& t) { t.quicDial = 120s; });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(echo(port)) << "client " << i;
    // Each client's own, or the spare logged in for it after the one before,
    // and a spare left for the next. A client that comes while its spare is
    // still logging in opens its own rather than wait, so one more is fine;
    // a dial per client would be more.
    EXPECT_TRUE(test::eventually([&] { return counters().tcpConnections >= 5u; }, 2s)) << counters().tcpConnections;
    EXPECT_LE(counters().tcpConnections, 6u);
    EXPECT_EQ(counters().streams, 0u);

    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.silent = false; });
    ASSERT_TRUE(test::eventually([&] { return upstreamOf(port).cachedConnection() != nullptr; }, 60s));
    const auto directBefore = counters().tcpConnections;
    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().streams, 1u);
    EXPECT_EQ(counters().tcpConnections, directBefore) << "the spare is not taken for a QUIC client";
}

// --- Stream credit ---------------------------------------------------------------------

TEST_F(RoadQuic, ARequestWaitsForStreamCreditAndGoesOnWhenAStreamEnds) {
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.maxStreams = 1; });
    auto& port = openPort(true);
    auto first = echo(port);
    ASSERT_TRUE(first);
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        asio::io_context own;
        auto session = test::socks5Connect(own, port.port, testbed::names::Echo, 7);
        secondDone = session.has_value();
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(secondDone.load());
    first->socket.close();
    second.join();
    EXPECT_TRUE(secondDone.load());
    EXPECT_EQ(counters().quicConnections, 1u);
}

// An open that times out forgets the connection and dials anew; the forgotten
// connection carries its last stream to the end and then closes.
TEST_F(RoadQuic, AConnectionForgottenAfterAFailedOpenClosesOnceItsLastStreamEnds) {
    shortenTimeouts([](Timeouts& t) { t.streamOpen = 300ms; });
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.maxStreams = 1; });
    auto& port = openPort(true);
    auto first = echo(port);
    ASSERT_TRUE(first);
    auto second = echo(port);
    ASSERT_TRUE(second);
    EXPECT_EQ(counters().quicConnections, 2u);
    // The first connection still carries its stream.
    test::writeAll(first->socket, "still");
    EXPECT_EQ(readExactly(first->socket, 5), "still");
    EXPECT_EQ(counters().connectionClosesReceived, 0u);
    first->socket.close();
    EXPECT_TRUE(test::eventually([&] { return counters().connectionClosesReceived == 1; }));
    test::writeAll(second->socket, "fine");
    EXPECT_EQ(readExactly(second->socket, 4), "fine");
}

// --- The credential datagram ----------------------------------------------------------

TEST_F(RoadQuic, AServerWithoutDatagramsIsLeftForTheDirectPath) {
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.refuseDatagrams = true; });
    auto& port = openPort(true);
    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().quicConnections, 1u);
    EXPECT_EQ(counters().streams, 0u);
    EXPECT_EQ(counters().tcpConnections, 1u);
    EXPECT_EQ(upstreamOf(port).cachedConnection(), nullptr);
}

TEST_F(RoadQuic, AWrongLoginEndsInTheStatusCallbackWithoutATunnel) {
    Settings::instance().directSocks5Disabled = true;
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.rejectLogins = true; });
    auto& port = openPort(true);
    EXPECT_FALSE(test::socks5Connect(io, port.port, testbed::names::Echo, 7));
    EXPECT_GE(statusCalls.load(), 1);
    EXPECT_EQ(counters().credentialsRejected, counters().quicConnections);
}

TEST_F(RoadQuic, AWrongLoginOnTheDirectPathRefusesFurtherQuicAttempts) {
    testbed.upstream(0).updateFaults([](testbed::ServerFaults& f) { f.rejectLogins = true; });
    auto& port = openPort(false);
    EXPECT_FALSE(test::socks5Connect(io, port.port, testbed::names::Echo, 7));
    EXPECT_EQ(upstreamOf(port).ServerRecjected.load(), 100000);
    EXPECT_EQ(counters().directLoginsRejected, 1u);
}

// --- Flow control ---------------------------------------------------------------------

TEST_F(RoadQuic, ASlowReaderSlowsOnlyItsOwnStream) {
    auto& port = openPort(true);
    auto slow = test::socks5Connect(io, port.port, testbed::names::Bulk, 9);
    ASSERT_TRUE(slow);
    test::writeAll(slow->socket, "SEND 30000000\n");  // far more than any window
    std::this_thread::sleep_for(300ms);

    auto quick = test::socks5Connect(io, port.port, testbed::names::Bulk, 9);
    ASSERT_TRUE(quick);
    const auto began = std::chrono::steady_clock::now();
    test::writeAll(quick->socket, "SEND 2000000\n");
    EXPECT_TRUE(test::readBulk(quick->socket, 2000000));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);

    // The slow stream lost nothing while it waited.
    EXPECT_TRUE(test::readBulk(slow->socket, 30000000));
    EXPECT_EQ(counters().quicConnections, 1u);
}

TEST_F(RoadQuic, LargeTransfersArriveIntactBothWays) {
    auto& port = openPort(true);
    auto upload = test::socks5Connect(io, port.port, testbed::names::Bulk, 9);
    ASSERT_TRUE(upload);
    constexpr size_t size = 20 * 1000 * 1000;
    test::writeAll(upload->socket, "RECV " + std::to_string(size) + "\n" + test::bulkPattern(0, size));
    EXPECT_EQ(test::readUntilClosed(upload->socket, 10s), "OK " + std::to_string(size) + "\n");
}

// Uploads together far beyond what the connection holds for sending: each
// client's bytes wait in its own socket until there is room for them, every
// upload arrives whole, none is starved, and a short echo on the same
// connection is not stuck behind them.
TEST_F(RoadQuic, ManyUploadsBeyondTheSendBudgetAllArriveWholeAndAnEchoGoesOn) {
    auto& port = openPort(true);
    constexpr size_t kClients = 48;
    constexpr size_t kSize = 1000 * 1000;  // 48 MB together, well past the connection's send budget
    std::vector<test::Socks5Session> uploads;
    for (size_t i = 0; i < kClients; ++i) {
        auto session = test::socks5Connect(io, port.port, testbed::names::Bulk, 9);
        ASSERT_TRUE(session);
        uploads.push_back(std::move(*session));
    }
    const std::string body = "RECV " + std::to_string(kSize) + "\n" + test::bulkPattern(0, kSize);
    std::vector<std::optional<std::string>> answers(kClients);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            boost::system::error_code error;
            asio::write(uploads[i].socket, asio::buffer(body), error);
            if (!error) answers[i] = test::readUntilClosed(uploads[i].socket, 20s);
        });
    }
    EXPECT_TRUE(echo(port));
    for (auto& client : clients) client.join();
    for (size_t i = 0; i < kClients; ++i) EXPECT_EQ(answers[i], "OK " + std::to_string(kSize) + "\n") << i;
    EXPECT_EQ(counters().quicConnections, 1u);
}

TEST_F(RoadQuic, AServerClosingItsConnectionsEndsTheRelaysAndTheNextRequestDialsAnew) {
    auto& port = openPort(true);
    auto session = echo(port);
    ASSERT_TRUE(session);
    testbed.upstream(0).closeAllConnections(0, "maintenance");
    EXPECT_TRUE(test::readUntilClosed(session->socket).has_value());
    ASSERT_TRUE(echo(port));
    EXPECT_EQ(counters().quicConnections, 2u);
}

}  // namespace
}  // namespace zantaro::core
