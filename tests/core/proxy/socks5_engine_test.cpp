#include "proxy/socks5_engine.h"
#include "hooks.h"
#include "mgr/registry.h"
#include "descriptor_reserve.h"
#include "proxy/spare_login.h"
#include "runtime.h"
#include "settings.h"
#include "support/bytes.h"
#include "support/fake_socks_server.h"
#include "support/other_account.h"
#include "support/running_instance.h"
#include "support/socket_pair.h"
#include "support/socks5_client.h"
#include "timeouts.h"

#include <gtest/gtest.h>

#include <thread>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using test::hex;
using test::readExactly;
using test::tcp;

const std::string kRequest = bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80});
const std::string kUpstreamReply = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

std::string login(const std::string& user, const std::string& password) {
    return bytes({1, static_cast<int>(user.size())}) + user + bytes({static_cast<int>(password.size())}) + password;
}

class Socks5EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::instance().resetForTesting();
        test::keepReportsOnLoopback();
        Timeouts timeouts;
        timeouts.retryPause = 5ms;
        // These count the upstream's connections client by client: no spare
        // logins between clients, except where a test asks for them.
        timeouts.spareLoginHold = 0ms;
        Timeouts::setForTesting(timeouts);
        useLocalAuth(false);
    }
    void TearDown() override {
        Hooks::instance().clear();
        Settings::instance().resetForTesting();
        Timeouts::resetForTesting();
    }

    void useLocalAuth(bool enabled) {
        Settings::instance().setLocalAuth({enabled, "alice", "Secret"});
        Hooks::instance().install({}, Registry::IsEnableProxyAuth, Registry::ValidProxyAuth);
    }

    tcp::socket client() { return test::connectTo(io, port.port); }

    // The whole road works: the request reaches the upstream and data is echoed.
    void expectRelayWorks(tcp::socket& socket) {
        test::writeAll(socket, kRequest);
        EXPECT_EQ(hex(readExactly(socket, 10).value_or("")), hex(kUpstreamReply));
        test::writeAll(socket, "ping");
        EXPECT_EQ(readExactly(socket, 4).value_or(""), "ping");
    }

    asio::io_context io;
    test::FakeSocksServer upstream;
    test::RunningInstance port{upstream.url(), "user", "pw", false};
};

struct NegotiationCase {
    std::string label;
    bool auth;
    std::string sent;
    std::string answered;
    bool requestFollows;
};

class Negotiation : public Socks5EngineTest, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, AnswersTheMethodAndLoginAsTheRulesSay) {
    const auto& c = GetParam();
    useLocalAuth(c.auth);
    auto socket = client();
    test::writeAll(socket, c.sent);
    EXPECT_EQ(hex(readExactly(socket, c.answered.size()).value_or("")), hex(c.answered));
    if (c.requestFollows) {
        expectRelayWorks(socket);
    } else {
        EXPECT_TRUE(test::peerClosed(socket, 2s));
        EXPECT_EQ(upstream.connections(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    ::testing::Values(
        NegotiationCase{"off_no_auth", false, bytes({5, 1, 0}), bytes({5, 0}), true},
        NegotiationCase{"off_gssapi_only", false, bytes({5, 1, 1}), bytes({5, 0}), true},
        NegotiationCase{"off_private_method", false, bytes({5, 1, 0x80}), bytes({5, 0}), true},
        // Authentication off: a client offering only user/password gets in with any login.
        NegotiationCase{"off_userpass_only", false, bytes({5, 1, 2}) + login("any", "thing"), bytes({5, 2, 1, 0}),
                        true},
        NegotiationCase{"off_socks4_first_byte", false, bytes({4, 1, 0}), bytes({5, 0}), true},
        NegotiationCase{"off_no_methods", false, bytes({5, 0}), bytes({5, 0xFF}), false},
        NegotiationCase{"on_no_auth_offered", true, bytes({5, 1, 0}), bytes({5, 0xFF}), false},
        NegotiationCase{"on_right_login", true, bytes({5, 2, 0, 2}) + login("alice", "Secret"), bytes({5, 2, 1, 0}),
                        true},
        NegotiationCase{"on_password_case", true, bytes({5, 1, 2}) + login("alice", "secret"), bytes({5, 2, 1, 1}),
                        false},
        NegotiationCase{"on_wrong_user", true, bytes({5, 1, 2}) + login("bob", "Secret"), bytes({5, 2, 1, 1}), false},
        NegotiationCase{"on_bad_login_version", true, bytes({5, 1, 2, 5, 5}) + "alice", bytes({5, 2}), false}),
    [](const auto& info) { return info.param.label; });

TEST_F(Socks5EngineTest, AClientSendingEverythingAtOnceLosesNothing) {
    auto socket = client();
    test::writeAll(socket, bytes({5, 1, 0}) + kRequest + "early data");
    EXPECT_EQ(hex(readExactly(socket, 2 + 10).value_or("")), hex(bytes({5, 0}) + kUpstreamReply));
    EXPECT_EQ(readExactly(socket, 10).value_or(""), "early data");
}

TEST_F(Socks5EngineTest, ADomainOf255BytesReachesTheUpstreamByteForByte) {
    auto socket = client();
    const std::string request = bytes({5, 1, 0, 3, 255}) + std::string(255, 'd') + bytes({1, 0xBB});
    test::writeAll(socket, bytes({5, 1, 0}) + request);
    EXPECT_TRUE(readExactly(socket, 12));
    ASSERT_EQ(upstream.requests().size(), 1u);
    EXPECT_EQ(upstream.requests().front().size(), 262u);
    EXPECT_EQ(upstream.requests().front(), request);
}

// A request the engine can judge malformed gets its refusal here and never
// reaches the upstream.
TEST_F(Socks5EngineTest, MalformedRequestsAreRefusedLocallyWithTheirReply) {
    const struct {
        const char* name;
        std::string request;
        uint8_t rep;
    } cases[] = {
        {"BIND", bytes({5, 2, 0, 1, 10, 0, 0, 1, 0, 80}), 0x07},
        {"unknown address type", bytes({5, 1, 0, 5, 1, 2, 3, 4}), 0x08},
        {"version 4 request", bytes({4, 1, 0, 1, 10, 0, 0, 1, 0, 80}), 0x01},
        {"a login although no auth was chosen", login("alice", "Secret"), 0x01},
        {"an empty domain name", bytes({5, 1, 0, 3, 0, 0, 80}), 0x01},
        {"a reserved byte other than 0", bytes({5, 1, 0x80, 1, 10, 0, 0, 1, 0, 80}), 0x01},
    };
    for (const auto& c : cases) {
        auto socket = client();
        test::writeAll(socket, bytes({5, 1, 0}) + c.request);
        EXPECT_EQ(readExactly(socket, 2), bytes({5, 0})) << c.name;
        EXPECT_EQ(hex(readExactly(socket, 10).value_or("")), hex(bytes({5, c.rep, 0, 1, 0, 0, 0, 0, 0, 0}))) << c.name;
        EXPECT_TRUE(test::peerClosed(socket, 2s)) << c.name;
    }
    EXPECT_EQ(upstream.connections(), 0);
}

TEST_F(Socks5EngineTest, UdpAssociateGoesToTheUdpRelay) {
    auto socket = client();
    test::writeAll(socket, bytes({5, 1, 0, 5, 3, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readExactly(socket, 2), bytes({5, 0}));
    EXPECT_EQ(hex(readExactly(socket, 8).value_or("")), hex(bytes({5, 0, 0, 1, 127, 0, 0, 1})));
    EXPECT_TRUE(readExactly(socket, 2));   // the relay's port
    EXPECT_EQ(upstream.connections(), 0);  // nothing upstream before the first datagram
}

// The upstream's failure code reaches the client in a reply before the close.
TEST_F(Socks5EngineTest, AnUpstreamRefusalGivesTheClientItsCode) {
    const struct {
        uint8_t rep;
        int attempts;
    } cases[] = {
        {0x01, 3},      // retried, then the status callback
        {0x05, 1 + 3},  // maybe the destination's: answered at once; the health test, refused too, follows
        {0x09, 1},      // refused for good
        {0x08, 1},      // the request's own fault: not retried, not held against the upstream
    };
    for (const auto& c : cases) {
        test::FakeSocksServer::Script script;
        script.reply = [rep = c.rep](const std::string&) { return bytes({5, rep, 0, 1, 0, 0, 0, 0, 0, 0}); };
        test::FakeSocksServer refusing(script);
        test::RunningInstance refusingPort(refusing.url(), "user", "pw", false);
        auto socket = test::connectTo(io, refusingPort.port);
        test::writeAll(socket, bytes({5, 1, 0}) + kRequest);
        EXPECT_EQ(readExactly(socket, 2), bytes({5, 0}));
        EXPECT_EQ(hex(readExactly(socket, 10, 10s).value_or("")), hex(bytes({5, c.rep, 0, 1, 0, 0, 0, 0, 0, 0})))
            << int(c.rep);
        EXPECT_TRUE(test::peerClosed(socket, 5s));
        EXPECT_TRUE(test::eventually([&] { return refusing.connections() >= c.attempts; }));
        std::this_thread::sleep_for(100ms);  // and no more
        EXPECT_EQ(refusing.connections(), c.attempts) << int(c.rep);
    }
}

TEST_F(Socks5EngineTest, AnIPv6BoundReplyComesWholeBeforeTheFirstRelayedByte) {
    const std::string reply = bytes({5, 0, 0, 4}) + std::string(15, '\0') + bytes({1, 0x1F, 0x90});
    test::FakeSocksServer::Script script;
    script.reply = [reply](const std::string&) { return reply + "X"; };
    test::FakeSocksServer server(script);
    test::RunningInstance v6Port(server.url(), "user", "pw", false);
    auto socket = test::connectTo(io, v6Port.port);
    test::writeAll(socket, bytes({5, 1, 0}) + kRequest);
    EXPECT_EQ(readExactly(socket, 2), bytes({5, 0}));
    EXPECT_EQ(hex(readExactly(socket, 22).value_or("")), hex(reply));
    EXPECT_EQ(readExactly(socket, 1), "X");
}

TEST_F(Socks5EngineTest, CloseEndsEveryRelayAndEmptiesTheList) {
    auto first = client();
    auto second = client();
    test::writeAll(first, bytes({5, 1, 0}));
    test::writeAll(second, bytes({5, 1, 0}));
    readExactly(first, 2);
    readExactly(second, 2);
    expectRelayWorks(first);
    expectRelayWorks(second);
    auto engine = std::dynamic_pointer_cast<Server>(port.server()->proxyEngines().at(1));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->forwardCount(), 2u);

    engine->Close();
    EXPECT_TRUE(test::peerClosed(first, 2s));
    EXPECT_TRUE(test::peerClosed(second, 2s));
    EXPECT_TRUE(test::eventually([&] { return engine->forwardCount() == 0; }));
}

// A client that stops or leaves at any byte of its handshake ends only its own
// connection.
TEST_F(Socks5EngineTest, AClientLeavingAtAnyByteEndsOnlyItsConnection) {
    useLocalAuth(true);
    const std::string whole = bytes({5, 1, 2}) + login("alice", "Secret") + kRequest;
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        auto socket = client();
        test::writeAll(socket, whole.substr(0, cut));
        socket.close();
    }
    auto socket = client();
    test::writeAll(socket, bytes({5, 1, 2}) + login("alice", "Secret"));
    EXPECT_EQ(readExactly(socket, 4), bytes({5, 2, 1, 0}));
    expectRelayWorks(socket);
}

TEST_F(Socks5EngineTest, GarbageAfterTheVersionByteEndsOnlyThatClient) {
    auto garbage = client();
    std::string junk = bytes({5, 0xFF});
    for (int i = 0; i < 255; ++i) junk.push_back(static_cast<char>((i * 37) & 0xFF));
    junk += std::string(5000, '\xEE');
    boost::system::error_code ignored;
    asio::write(garbage, asio::buffer(junk), ignored);
    // The first listed method (0x00) is taken; the request is garbage, and
    // refused as a general failure.
    EXPECT_EQ(hex(test::readUntilClosed(garbage).value_or("")), hex(bytes({5, 0, 5, 1, 0, 1, 0, 0, 0, 0, 0, 0})));
    auto socket = client();
    test::writeAll(socket, bytes({5, 1, 0}));
    EXPECT_EQ(readExactly(socket, 2), bytes({5, 0}));
    expectRelayWorks(socket);
}

// A careful client: its greeting alone, then the method choice awaited.
void greetAlone(tcp::socket& socket) {
    test::writeAll(socket, bytes({5, 1, 0}));
    EXPECT_EQ(readExactly(socket, 2), bytes({5, 0}));
}

// Once a port's clients send CONNECT, the direct upstream of the next client
// that greets alone is dialled and logged in while that client reads the
// method choice; its request then goes out on that connection.
TEST_F(Socks5EngineTest, AClientThatGreetsAloneFindsItsUpstreamAlreadyLoggedIn) {
    auto first = client();
    greetAlone(first);
    EXPECT_EQ(upstream.logins().size(), 0u) << "a fresh port dials nothing before a request";
    expectRelayWorks(first);

    auto second = client();
    greetAlone(second);
    EXPECT_TRUE(test::eventually([&] { return upstream.logins().size() == 2; }, 2s))
        << "the upstream has the login before the request is sent";
    expectRelayWorks(second);
    EXPECT_EQ(upstream.connections(), 2) << "the request took the connection dialled for it";
    EXPECT_EQ(upstream.requests().size(), 2u);
}

// A client whose handshake ends before a CONNECT leaves no upstream connection
// open, although one was dialled for it, and hears what it heard before.
TEST_F(Socks5EngineTest, AHandshakeThatEndsBeforeAConnectLeavesNoUpstreamConnectionOpen) {
    const struct {
        const char* name;
        std::string sent;  // after the method choice
        std::string answered;
    } cases[] = {
        {"leaves after the method choice", "", ""},
        {"sends a malformed request", bytes({5, 1, 0, 5, 1, 2, 3, 4}), bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0})},
        {"asks to BIND", bytes({5, 2, 0, 1, 10, 0, 0, 1, 0, 80}), bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})},
        {"sends a login it was not asked for", login("alice", "Secret"), bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
    };
    int connects = 0;
    for (const auto& c : cases) {
        // The port learns that its clients send CONNECT.
        {
            auto connecting = client();
            greetAlone(connecting);
            expectRelayWorks(connecting);
            ++connects;
        }
        const int before = upstream.connections();
        auto socket = client();
        greetAlone(socket);
        EXPECT_TRUE(test::eventually([&] { return upstream.connections() == before + 1; }, 2s)) << c.name;
        if (!c.sent.empty()) {
            test::writeAll(socket, c.sent);
            EXPECT_EQ(hex(readExactly(socket, c.answered.size()).value_or("")), hex(c.answered)) << c.name;
        }
        socket.close();
        // Well within the fake upstream's own 2 s wait for a request.
        EXPECT_TRUE(test::eventually([&] { return upstream.ended() == upstream.connections(); }, 1s)) << c.name;
    }
    EXPECT_EQ(upstream.requests().size(), static_cast<size_t>(connects)) << "only the CONNECTs reached the upstream";
}

// Once a port's clients send CONNECT, a client's upstream is dialled and
// logged in as soon as it connects, before its first byte, and its request
// goes out on that connection, whichever engine it speaks.
TEST_F(Socks5EngineTest, AClientIsDialledForAsSoonAsItConnects) {
    const struct {
        const char* name;
        std::string request;  // sent once the upstream has the login
        std::string answer;
    } cases[] = {
        {"SOCKS5, greeting alone", bytes({5, 1, 0}), bytes({5, 0})},
        {"SOCKS5, greeting and request at once", bytes({5, 1, 0}) + kRequest, bytes({5, 0}) + kUpstreamReply},
        {"HTTP CONNECT", "CONNECT 10.0.0.1:80 HTTP/1.1\r\nHost: 10.0.0.1:80\r\n\r\n",
         "HTTP/1.1 200 Connection established\r\n\r\n"},
    };
    for (const auto& c : cases) {
        {
            auto asking = client();
            greetAlone(asking);
            expectRelayWorks(asking);
        }
        const int before = upstream.connections();
        auto socket = client();
        EXPECT_TRUE(test::eventually([&] { return upstream.logins().size() == size_t(before) + 1; }, 2s))
            << c.name << ": logged in before the client sent a byte";
        test::writeAll(socket, c.request);
        EXPECT_EQ(hex(readExactly(socket, c.answer.size()).value_or("")), hex(c.answer)) << c.name;
        if (c.answer.size() == 2) {
            expectRelayWorks(socket);
        } else {
            test::writeAll(socket, "ping");
            EXPECT_EQ(readExactly(socket, 4).value_or(""), "ping") << c.name;
        }
        EXPECT_EQ(upstream.connections(), before + 1) << c.name << ": the request took the connection dialled for it";
    }
}

// Another account's client past the share of other accounts, on a port
// whose clients are dialled for ahead: it is dialled nothing, its CONNECT
// (SOCKS5 or HTTP) is refused without a connection to the upstream, and so
// is a UDP association's socket; the user's next client is served.
TEST_F(Socks5EngineTest, AnotherAccountsClientPastTheShareGetsNoUpstreamAndNoUdpSocket) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* name;
        std::string sent;
        std::string answered;
    } cases[] = {
        {"SOCKS5 CONNECT", bytes({5, 1, 0}) + kRequest, bytes({5, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0})},
        {"HTTP CONNECT", "CONNECT 10.0.0.1:80 HTTP/1.1\r\nHost: 10.0.0.1:80\r\n\r\n", "HTTP/1.1 502 Proxy Error\r\n\r\n"},
        {"UDP ASSOCIATE", bytes({5, 1, 0, 5, 3, 0, 1, 0, 0, 0, 0, 0, 0}), bytes({5, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The port learns that its clients send CONNECT.
        {
            auto asking = client();
            greetAlone(asking);
            expectRelayWorks(asking);
        }
        // Every connection but the next fills the share.
        ASSERT_TRUE(test::eventually([] { return reserveNumbers().unasked + reserveNumbers().otherAccounts == 0; }));
        ReserveForTesting reserve;
        reserve.share = 1;
        setReserveForTesting(reserve);
        const int before = upstream.connections();

        auto nobodys = test::tcpConnectionOfNobody(io, port.port);
        ASSERT_TRUE(nobodys);
        test::writeAll(*nobodys, c.sent);
        EXPECT_EQ(hex(readExactly(*nobodys, c.answered.size()).value_or("")), hex(c.answered));
        EXPECT_TRUE(test::peerClosed(*nobodys, 2s));
        // The upstream meets the user's client after any connection made before it.
        auto users = client();
        greetAlone(users);
        expectRelayWorks(users);
        EXPECT_EQ(upstream.connections(), before + 1) << "the upstream was dialled for another account's client";
        setReserveForTesting({});
    }
}

// A connection dialled ahead that went unused stops the dialling ahead: the
// port's next client is dialled for only at its request, and once that
// request was a CONNECT, the client after it is dialled for ahead again.
TEST_F(Socks5EngineTest, ADialAheadThatWentUnusedWaitsForTheNextConnect) {
    const struct {
        const char* name;
        std::string sent;  // then the client leaves
    } cases[] = {
        {"leaves without a byte", ""},
        {"leaves after its greeting", bytes({5, 1, 0})},
        {"asks to BIND", bytes({5, 1, 0, 5, 2, 0, 1, 10, 0, 0, 1, 0, 80})},
        {"sends a malformed request", bytes({5, 1, 0, 5, 1, 0, 5, 1, 2, 3, 4})},
        {"sends a malformed HTTP head", "NOT HTTP AT ALL\r\n\r\n"},
    };
    for (const auto& c : cases) {
        {
            auto asking = client();
            greetAlone(asking);
            expectRelayWorks(asking);
        }
        int before = upstream.connections();
        {
            auto wasting = client();
            EXPECT_TRUE(test::eventually([&] { return upstream.connections() == before + 1; }, 2s)) << c.name;
            if (!c.sent.empty()) test::writeAll(wasting, c.sent);
        }
        EXPECT_TRUE(test::eventually([&] { return upstream.ended() == upstream.connections(); }, 2s)) << c.name;

        before = upstream.connections();
        auto next = client();
        greetAlone(next);
        EXPECT_FALSE(test::eventually([&] { return upstream.connections() > before; }, 300ms))
            << c.name << ": nothing dialled before its request";
        expectRelayWorks(next);
        EXPECT_EQ(upstream.connections(), before + 1) << c.name;

        auto after = client();
        EXPECT_TRUE(test::eventually([&] { return upstream.connections() == before + 2; }, 2s))
            << c.name << ": dialled ahead again after a CONNECT";
        greetAlone(after);
        expectRelayWorks(after);
        EXPECT_EQ(upstream.connections(), before + 2) << c.name << ": the request took the connection dialled for it";
    }
}

// The upstream's refusal reaches a client whose connection was dialled ahead
// as the same reply, after as many attempts as without it.
TEST_F(Socks5EngineTest, AnUpstreamRefusalReachesAClientDialledAheadWithItsCode) {
    const struct {
        uint8_t rep;
        int attempts;
    } cases[] = {
        {0x01, 3},
        {0x09, 1},
    };
    for (const auto& c : cases) {
        test::FakeSocksServer::Script script;
        script.reply = [rep = c.rep](const std::string&) { return bytes({5, rep, 0, 1, 0, 0, 0, 0, 0, 0}); };
        test::FakeSocksServer refusing(script);
        test::RunningInstance refusingPort(refusing.url(), "user", "pw", false);
        for (int round = 1; round <= 2; ++round) {
            auto socket = test::connectTo(io, refusingPort.port);
            greetAlone(socket);
            if (round == 2) {
                EXPECT_TRUE(test::eventually([&] { return refusing.logins().size() == size_t(c.attempts) + 1; }, 2s))
                    << "dialled ahead for " << int(c.rep);
            }
            test::writeAll(socket, kRequest);
            EXPECT_EQ(hex(readExactly(socket, 10, 10s).value_or("")), hex(bytes({5, c.rep, 0, 1, 0, 0, 0, 0, 0, 0})))
                << int(c.rep) << " round " << round;
            EXPECT_TRUE(test::peerClosed(socket, 5s));
            EXPECT_EQ(refusing.connections(), c.attempts * round) << int(c.rep) << " round " << round;
        }
    }
}

// --- Spare logins ---------------------------------------------------------------------

class SpareLoginTest : public Socks5EngineTest {
protected:
    void SetUp() override {
        Socks5EngineTest::SetUp();
        holdSpares(5s);
    }
    static void holdSpares(std::chrono::milliseconds hold) {
        auto timeouts = Timeouts::current();
        timeouts.spareLoginHold = hold;
        Timeouts::setForTesting(timeouts);
    }
    // One careful client's whole visit: greeting, CONNECT, an echo, gone.
    void visit(uint16_t onPort) {
        auto socket = test::connectTo(io, onPort);
        greetAlone(socket);
        expectRelayWorks(socket);
    }
};

// Clients that come one after another find their upstream connection logged
// in before they connect: the port keeps one spare for the next client.
TEST_F(SpareLoginTest, ClientsInSuccessionFindTheirConnectionLoggedInBeforeTheyCome) {
    visit(port.port);
    EXPECT_FALSE(test::eventually([&] { return upstream.logins().size() > 1; }, 300ms)) << "a lone client";

    visit(port.port);
    EXPECT_TRUE(test::eventually([&] { return upstream.logins().size() == 3; }, 2s))
        << "the second tunnel in a row leaves a spare";
    EXPECT_EQ(upstream.requests().size(), 2u);

    visit(port.port);
    EXPECT_EQ(upstream.requests().size(), 3u);
    EXPECT_TRUE(test::eventually([&] { return upstream.logins().size() == 4; }, 2s)) << "and one more after it";
    EXPECT_EQ(upstream.connections(), 4) << "the third client's request went out on the spare";
}

// A spare is held for its time only, and one the upstream has ended is left
// for a connection of the client's own; either way the client's road works
// and nothing stays open at the upstream.
TEST_F(SpareLoginTest, ASpareOutOfTimeOrEndedByTheUpstreamIsClosedAndNotUsed) {
    const struct {
        const char* name;
        std::chrono::milliseconds hold;
        std::chrono::milliseconds upstreamWait;  // for a request, before it hangs up
        int connections;                         // in the end
    } cases[] = {
        // The spare, the client's own; the client came too late for another.
        {"held past its time", 300ms, 10s, 4},
        // The spare, the client's own, and a fresh spare after it.
        {"ended by the upstream", 10s, 300ms, 5},
    };
    for (const auto& c : cases) {
        holdSpares(c.hold);
        test::FakeSocksServer::Script script;
        script.requestWait = c.upstreamWait;
        test::FakeSocksServer waiting(script);
        test::RunningInstance waitingPort(waiting.url(), "user", "pw", false);
        visit(waitingPort.port);
        visit(waitingPort.port);
        ASSERT_TRUE(test::eventually([&] { return waiting.logins().size() == 3; }, 2s)) << c.name;
        EXPECT_TRUE(test::eventually([&] { return waiting.ended() == 3; }, 3s)) << c.name << ": the spare closed";

        visit(waitingPort.port);
        EXPECT_EQ(waiting.requests().size(), 3u) << c.name;
        EXPECT_TRUE(test::eventually([&] { return waiting.connections() == c.connections; }, 1s))
            << c.name << ": the client dialled its own, " << waiting.connections();
        EXPECT_EQ(waitingPort.server()->upstream()->ServerRecjected.load(), 0) << c.name;
    }
}

// The upstream may end a spare just as the client's request goes out on it:
// the request goes again on a connection of its own, and the client hears
// nothing of it.
TEST_F(SpareLoginTest, ASpareTheUpstreamHangsUpOnAtTheRequestCostsTheClientNothing) {
    test::FakeSocksServer::Script script;
    auto requests = std::make_shared<std::atomic<int>>(0);
    script.reply = [requests](const std::string&) { return ++*requests == 3 ? std::string() : kUpstreamReply; };
    test::FakeSocksServer hangingUp(script);
    test::RunningInstance hangingUpPort(hangingUp.url(), "user", "pw", false);
    visit(hangingUpPort.port);
    visit(hangingUpPort.port);
    ASSERT_TRUE(test::eventually([&] { return hangingUp.logins().size() == 3; }, 2s));

    visit(hangingUpPort.port);
    EXPECT_EQ(hangingUp.requests().size(), 4u) << "asked on the spare, then on a connection of its own";
    EXPECT_EQ(hangingUpPort.server()->upstream()->ServerRecjected.load(), 0);
}

// A spare is handed out only while its upstream still waits on it silently:
// one the upstream has ended is closed instead of being tried.
TEST_F(SpareLoginTest, TakeHandsOutOnlyASpareItsUpstreamStillWaitsOn) {
    const struct {
        const char* name;
        std::chrono::milliseconds upstreamWait;  // for a request, before it hangs up
        bool handedOut;
    } cases[] = {
        {"still waiting", 10s, true},
        {"ended by the upstream", 200ms, false},
    };
    for (const auto& c : cases) {
        test::FakeSocksServer::Script script;
        script.requestWait = c.upstreamWait;
        test::FakeSocksServer waiting(script);
        auto spares = std::make_shared<SpareLogin>();
        const SpareLogin::Target target{waiting.url(), Credentials{"user", "pw", ""}, 7};
        auto executor = Runtime::instance().connectionExecutor();
        spares->tunnelMade(executor, target);
        spares->tunnelMade(executor, target);
        ASSERT_TRUE(test::eventually([&] { return waiting.logins().size() == 1; }, 2s)) << c.name;
        std::shared_ptr<TcpStream> spare;
        if (c.handedOut) {
            // Held once the core has read the login's answer.
            EXPECT_TRUE(test::eventually([&] { return (spare = spares->take(executor, 7)) != nullptr; }, 2s)) << c.name;
        } else {
            ASSERT_TRUE(test::eventually([&] { return waiting.ended() == 1; }, 2s)) << c.name;
            EXPECT_EQ(spares->take(executor, 7), nullptr) << c.name;
        }
        if (spare) spare->close();
        spares->close();
    }
}

// Closing the instance ends its spare at once: one it holds, long before its
// time is up, and one whose login is still under way, rather than leave it to
// the login's own time limit.
TEST_F(SpareLoginTest, ClosingTheInstanceEndsItsSpareHeldOrStillLoggingIn) {
    struct Case {
        const char* name;
        test::FakeSocksServer::Script script;
    };
    Case held{"held", {}};
    held.script.requestWait = 10s;
    Case loggingIn{"still logging in", {}};
    loggingIn.script.answeredLogins = 2;  // the two clients'; the spare's stays unanswered
    for (const auto& c : {held, loggingIn}) {
        SCOPED_TRACE(c.name);
        test::FakeSocksServer upstreamOfPort(c.script);
        auto instance = std::make_unique<test::RunningInstance>(upstreamOfPort.url(), "user", "pw", false);
        visit(instance->port);
        visit(instance->port);
        ASSERT_TRUE(test::eventually([&] { return upstreamOfPort.logins().size() == 3; }, 2s));
        instance->instance->Close();
        EXPECT_TRUE(test::eventually([&] { return upstreamOfPort.ended() == upstreamOfPort.connections(); }, 1s));
        instance.reset();
    }
}

// A replaced upstream's spare closes at once, and the next client goes to
// the new upstream.
TEST_F(SpareLoginTest, AReplacedUpstreamsSpareClosesAndTheNextClientGoesToTheNewOne) {
    visit(port.port);
    visit(port.port);
    ASSERT_TRUE(test::eventually([&] { return upstream.logins().size() == 3; }, 2s));

    test::FakeSocksServer replacement;
    port.server()->UpdateProxyInfo(replacement.url(), Credentials{"user2", "pw2", ""});
    EXPECT_TRUE(test::eventually([&] { return upstream.ended() == upstream.connections(); }, 1s));
    visit(port.port);
    EXPECT_EQ(upstream.connections(), 3);
    EXPECT_EQ(replacement.requests().size(), 1u);
    // Its login, and the next spare's, made at the new upstream.
    EXPECT_TRUE(test::eventually([&] { return replacement.logins().size() == 2; }, 2s));
    EXPECT_EQ(replacement.logins(), (std::vector<std::string>{"user2:pw2", "user2:pw2"}));
}

TEST_F(Socks5EngineTest, AStalledHandshakeIsClosedRealTime) {
    Timeouts timeouts;
    timeouts.clientHandshake = 150ms;
    Timeouts::setForTesting(timeouts);
    auto socket = client();
    const auto began = std::chrono::steady_clock::now();
    test::writeAll(socket, bytes({5, 1}));  // NMETHODS promised, none sent
    EXPECT_TRUE(test::peerClosed(socket, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 140ms);
}

}  // namespace
}  // namespace zantaro::core::proxy
