// Scripted upstream faults, as a client sees them on the wire.
#include "quic_fixture.h"

namespace zantaro::testbed {
namespace {

using testing::QuicClientOptions;
using testing::QuicTestClient;

class QuicFaults : public testing::QuicFixture {
protected:
    void addRule(ConnectRule rule) { testbed.faults().addConnectRule(std::move(rule)); }
};

TEST_F(QuicFaults, ScriptedRepliesAppearByteForByte) {
    // Each case pairs one rule with the SOCKS5 reply length to read and the prefix the reply must
    // start with. The lengths come from the reply layout. An IPv4 reply is 4 header bytes + 4
    // address bytes + 2 port bytes = 10. The ATYP 3 reply is 4 + 1 length byte (0x10 = 16) + 16
    // name bytes + 2 = 23. The ATYP 4 reply is 4 + 16 + 2 = 22.
    struct Case {
        const char* name;
        ConnectRule rule;
        size_t replyLength;
        std::string replyStart;
    };
    // Builds a default ConnectRule and lets the given lambda change it, so each case differs from
    // the default only in the field it sets.
    auto rule = [](auto change) {
        ConnectRule r;
        change(r);
        return r;
    };
    std::vector<Case> cases{
        {"REP 1", rule([](ConnectRule& r) { r.rep = 0x01; }), 10, std::string("\x05\x01\x00\x01", 4)},
        {"REP 9", rule([](ConnectRule& r) { r.rep = 0x09; }), 10, std::string("\x05\x09\x00\x01", 4)},
        {"bad VER", rule([](ConnectRule& r) { r.version = 0x04; }), 10, std::string("\x04\x00\x00\x01", 4)},
        {"ATYP 3", rule([](ConnectRule& r) { r.atyp = 0x03; }), 23,
         std::string("\x05\x00\x00\x03\x10upstream.testbed", 21)},
        {"ATYP 4", rule([](ConnectRule& r) { r.atyp = 0x04; }), 22,
         std::string("\x05\x00\x00\x04\0\0\0\0\0\0\0\0\0\0\xff\xff\x7f\x00\x00\x01", 20)},
    };
    auto client = connectClient(0);
    for (auto& c : cases) {
        // With times = 1 the rule is spent by this case's single request, so it cannot also answer
        // the next case's request.
        c.rule.times = 1;
        addRule(c.rule);
        auto [stream, reply] = request(*client, echoRequest(), c.replyLength);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->substr(0, c.replyStart.size()), c.replyStart) << c.name;
        // Only the REP cases set rep; they must end the stream with nothing but a FIN. The VER and
        // ATYP cases leave rep unset, so the stream relays, and bytes written after the reply come
        // back from the echo destination.
        if (c.rule.rep) {
            EXPECT_EQ(client->readToEnd(stream), "") << c.name << ": nothing follows a failure but the FIN";
        } else {
            client->write(stream, "after");
            EXPECT_EQ(client->read(stream, 5), "after") << c.name << ": the relay starts right after the reply";
        }
    }
}

// The rule has no times limit and no match fields, so it delays every reply in this test.
TEST_F(QuicFaults, AReplyDelayHoldsTheReplyBack) {
    ConnectRule slow;
    slow.delay = std::chrono::milliseconds(300);
    addRule(slow);
    auto client = connectClient(0);
    auto started = std::chrono::steady_clock::now();
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    // The lower bound is 290 ms rather than 300 ms, which leaves 10 ms of slack for timer
    // granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));
}

TEST_F(QuicFaults, StreamResetsCarryTheScriptedCode) {
    auto client = connectClient(0);
    // All five codes, including 0, use one connection; each rule is spent by one stream, so each
    // new stream meets the next code.
    for (uint64_t code : {uint64_t{0}, uint64_t{0x70}, uint64_t{100}, uint64_t{105}, uint64_t{7}}) {
        ConnectRule reset;
        reset.resetStream = code;
        reset.times = 1;
        addRule(reset);
        auto stream = client->openStream();
        ASSERT_TRUE(stream);
        client->write(*stream, echoRequest());
        EXPECT_EQ(client->waitForReset(*stream), code);
        // available returns only what has already arrived, without waiting, so an empty string
        // shows the reset came first.
        EXPECT_EQ(client->available(*stream), "") << "no reply came before the reset";
    }
    EXPECT_FALSE(client->closed()) << "a stream reset leaves the connection";
    // One reset was sent per code, which makes 5 in all.
    EXPECT_EQ(testbed.upstream(0).counters().streamResetsSent, 5u);
}

// Each code gets a new client, because the scripted close ends the whole connection.
TEST_F(QuicFaults, ConnectionClosesCarryTheScriptedCode) {
    for (uint64_t code : {uint64_t{0}, uint64_t{0x70}, uint64_t{100}, uint64_t{105}}) {
        ConnectRule close;
        close.closeConnection = code;
        close.closeReason = "scripted";
        close.times = 1;
        addRule(close);
        auto client = connectClient(0);
        auto stream = client->openStream();
        ASSERT_TRUE(stream);
        client->write(*stream, echoRequest());
        auto closed = client->waitForClose();
        ASSERT_TRUE(closed) << code;
        // The close must be an application close, not a transport-level one, and it must carry the
        // rule's code and reason unchanged.
        EXPECT_TRUE(closed->application);
        EXPECT_EQ(closed->code, code);
        EXPECT_EQ(closed->reason, "scripted");
    }
}

// The first rule matches only upstream 1, the echo host and one request, and answers REP 9. The
// second rule is limited to Transport::Direct; none of these QUIC requests gets its REP 1.
TEST_F(QuicFaults, RulesMatchTheirUpstreamHostTransportAndCount) {
    addRule({.server = 1, .host = names::Echo, .times = 1, .rep = 0x09});
    addRule({.transport = Transport::Direct, .rep = 0x01});

    auto other = connectClient(0);
    // Byte 1 of a SOCKS5 reply is REP, so 0x00 means the request succeeded.
    EXPECT_EQ((*request(*other, echoRequest()).second)[1], 0x00) << "another upstream";
    auto client = connectClient(1);
    EXPECT_EQ((*request(*client, testing::requestForName(0x01, names::Http, 80)).second)[1], 0x00) << "another host";
    EXPECT_EQ((*request(*client, echoRequest()).second)[1], 0x09);
    // The first rule matched once and is now spent, so the same request succeeds.
    EXPECT_EQ((*request(*client, echoRequest()).second)[1], 0x00) << "the rule was for one request";
}

// A server that lost its network answers every CONNECT with "network
// unreachable", the connectivity test's included; the other servers go on.
TEST_F(QuicFaults, AServerThatLostItsNetworkReachesNoDestination) {
    // updateFaults changes the running server's faults in place; the flag is cleared again at the
    // end.
    testbed.upstream(1).updateFaults([](ServerFaults& faults) { faults.networkLost = true; });
    auto lost = connectClient(1);
    for (const auto& name : {std::string(names::Echo), std::string(names::ConnectivityTest), std::string("nowhere")}) {
        EXPECT_EQ((*request(*lost, testing::requestForName(0x01, name, 443)).second)[1], 0x03) << name;
    }
    auto other = connectClient(0);
    EXPECT_EQ((*request(*other, echoRequest()).second)[1], 0x00);
    testbed.upstream(1).updateFaults([](ServerFaults& faults) { faults.networkLost = false; });
    // The same connection succeeds again once the flag is cleared, with no reconnect.
    EXPECT_EQ((*request(*lost, echoRequest()).second)[1], 0x00);
}

TEST_F(QuicFaults, ASilentRuleNeverReplies) {
    ConnectRule silent;
    silent.silent = true;
    addRule(silent);
    auto client = connectClient(0);
    auto stream = client->openStream();
    ASSERT_TRUE(stream);
    client->write(*stream, echoRequest());
    // The read gives up after 500 ms with nothing; the stream gets no FIN and the connection stays
    // open.
    EXPECT_FALSE(client->read(*stream, 10, std::chrono::milliseconds(500)));
    EXPECT_FALSE(client->finReceived(*stream));
    EXPECT_FALSE(client->closed());
}

// A first request shows the connection works before the server goes silent. After that, nothing
// from the server restarts the client's 300 ms idle timer, so the client closes well within the 3
// s wait.
TEST_F(QuicFaults, ASilentServerLetsTheClientsIdleTimeOutFire) {
    QuicClientOptions options;
    options.idleTimeout = std::chrono::milliseconds(300);
    auto client = connectClient(0, options);
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    testbed.upstream(0).updateFaults([](ServerFaults& faults) { faults.silent = true; });
    client->write(stream, "anyone?");
    EXPECT_TRUE(client->waitForIdleClose(std::chrono::seconds(3)));
    EXPECT_EQ(client->available(stream), "");
}

TEST_F(QuicFaults, StreamCreditIsLimitedAndReturnedAsStreamsClose) {
    testbed.upstream(0).updateFaults([](ServerFaults& faults) { faults.maxStreams = 2; });
    auto client = connectClient(0);
    // The server's maxStreams is what the client sees as its peer's limit on bidirectional
    // streams.
    EXPECT_EQ(client->peerMaxStreamsBidi(), 2u);
    auto [first, firstReply] = request(*client, echoRequest());
    auto [second, secondReply] = request(*client, echoRequest());
    ASSERT_TRUE(firstReply && secondReply);
    EXPECT_FALSE(client->openStream(std::chrono::milliseconds(300))) << "no credit for a third stream";
    // The client sends an empty write with FIN set, and readToEnd waits for the echo's FIN, which
    // closes the stream in both directions.
    client->write(first, "", true);
    ASSERT_TRUE(client->readToEnd(first));
    EXPECT_TRUE(client->openStream(std::chrono::seconds(2))) << "a finished stream frees its slot";
}

// Here the server limits the client to one stream and, after that stream closes, does not hand out
// credit for another.
TEST_F(QuicFaults, WithoutCreditReturnClosedStreamsFreeNothing) {
    testbed.upstream(0).updateFaults([](ServerFaults& faults) {
        faults.maxStreams = 1;
        faults.returnStreamCredit = false;
    });
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    client->write(stream, "", true);
    ASSERT_TRUE(client->readToEnd(stream));
    // Pumping for 100 ms gives any credit frame time to arrive, so the refused open below is not
    // merely early.
    client->pump(std::chrono::milliseconds(100));
    EXPECT_FALSE(client->openStream(std::chrono::milliseconds(300)));
}

// These calls act on the streams and connections open at the moment of the call, with no rule
// needed.
TEST_F(QuicFaults, ActionsResetOrCloseWhatIsOpenNow) {
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, echoRequest());
    ASSERT_TRUE(reply);
    testbed.upstream(0).resetAllStreams(0x70);
    EXPECT_EQ(client->waitForReset(stream), 0x70u);

    testbed.upstream(0).closeAllConnections(105, "moved");
    auto closed = client->waitForClose();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 105u);
    EXPECT_EQ(closed->reason, "moved");
}

// The relayed frames carry the marker 0xEE in place of the client's 0x0a, and the four junk bytes
// arrive first.
TEST_F(QuicFaults, UdpFramesCanComeWithOtherMarkersAndJunkBefore) {
    ConnectRule frames;
    frames.frameMarker = 0xEE;
    frames.junkBeforeFrames = std::string("\x01\x02\x0a\x07", 4);
    addRule(frames);
    auto client = connectClient(0);
    auto [stream, reply] = request(*client, testing::requestForName(0x03, names::UdpEcho, 53));
    ASSERT_TRUE(reply);
    client->write(stream, std::string("\x0a\x06\x00\x02hi", 6));
    // The expected 10 bytes are the 4 junk bytes followed by the 6-byte frame with its marker
    // replaced.
    EXPECT_EQ(client->read(stream, 10), std::string("\x01\x02\x0a\x07\xee\x06\x00\x02hi", 10));
}

}  // namespace
}  // namespace zantaro::testbed
