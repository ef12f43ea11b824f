// A move of the address format carries a forward across whole: its
// instance takes the port's new sockets while it runs, so its record, its
// upstream and every connection in use go on. A move that cannot be had, and
// each retry of it that another account makes fail, end nothing either.
#include "mgr/registry.h"

#include "listen_address.h"
#include "mgr/forwards.h"
#include "support/core_async.h"
#include "support/eventually.h"
#include "support/forward_fixture.h"
#include "support/held_name_server.h"
#include "support/loop_thread.h"
#include "support/other_account.h"
#include "support/private_network.h"
#include "support/socket_pair.h"
#include "support/socks5_udp_client.h"
#include "support/wire_text.h"
#include "utils/debug_lines.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const asio::ip::address kElsewhere = asio::ip::make_address("127.0.0.2");
const asio::ip::address kThirdAddress = asio::ip::make_address("127.0.0.3");

// Another account's connection whose own end is bound at an address of a
// port, as an outgoing connection's is: a bind of the port that overlaps
// that address fails while it stands, yet it neither listens nor is only
// bound, so the look at the port's listeners and bound sockets made before
// each try does not see it. Every try of a move there finds the address
// free at the look and taken at the bind: a retry race it loses, each time.
// Its end resets the connection, leaving nothing closing on the port.
class ConnectionOfNobodyFrom {
public:
    ConnectionOfNobodyFrom(const asio::ip::address& address, uint16_t port)
        : peer_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        const tcp::endpoint from(address, port);
        const tcp::endpoint to = peer_.local_endpoint();
        started_ = child_.start(test::kNobody, 1, [from, to](int out) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const linger reset{1, 0};
            const bool connected = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0 &&
                                   ::bind(fd, from.data(), static_cast<socklen_t>(from.size())) == 0 &&
                                   ::connect(fd, to.data(), static_cast<socklen_t>(to.size())) == 0;
            const char ready = connected ? 'y' : 'n';
            if (::write(out, &ready, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        });
        char ready = 0;
        started_ = started_ && child_.read(&ready, 1) && ready == 'y';
    }

    bool started() const { return started_; }
    void end() { child_.end(); }

private:
    asio::io_context io_;
    tcp::acceptor peer_;  // its peer: the connection waits in the queue, never accepted
    test::ChildOfAccount child_;
    bool started_ = false;
};

class ForwardMoveTest : public test::ForwardFixture {
protected:
    // The forward's outcome as the wire names it: "" when it took the port.
    std::string forward(int64_t port) {
        return test::wireTextOf(runBlocking(SyncCreateLocalProxy(port, testbed.proxyOnUpstream(0).id, "VN", "")));
    }

    // Whether `bytes` come back through a tunnel opened before.
    static bool echoesThrough(test::Socks5Session& session, const std::string& bytes) {
        test::writeAll(session.socket, bytes);
        return test::readExactly(session.socket, bytes.size()) == bytes;
    }

    // Whether a new client at `host` is served by the forward.
    bool servesAt(const std::string& host) {
        asio::io_context io;
        tcp::socket probe(io);
        boost::system::error_code refused;
        probe.connect({asio::ip::make_address(host), static_cast<uint16_t>(start)}, refused);
        if (refused) return false;
        auto session = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7, {}, host);
        return session && echoesThrough(*session, "new client");
    }

    std::string at(const char* format) const { return formatListenAddress(format, start); }
};

// Loopback to every address and back, twice: a tunnel to the echo
// destination and a UDP association (its relay at 127.0.0.1, which every
// format here takes), both opened before the first move, carry bytes after
// each; the forward is the same instance, and new clients reach it where
// the format says (127.0.0.2 only under every address).
TEST_F(ForwardMoveTest, AConnectionInUseGoesOnThroughFormatMovesAndNewClientsComeAtTheNewAddress) {
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    const auto instance = registry.instanceAt(start);
    asio::io_context io;
    auto session = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7);
    ASSERT_TRUE(session);
    ASSERT_TRUE(echoesThrough(*session, "before"));
    auto association = test::socks5Associate(io, static_cast<uint16_t>(start));
    ASSERT_TRUE(association);
    const auto echoesDatagram = [&](const std::string& payload) {
        const std::string datagram = test::udpToName(testbed::names::UdpEcho, 7, payload);
        association->socket.send_to(asio::buffer(datagram), association->relay);
        return test::receive(association->socket).value_or("") == datagram;
    };
    ASSERT_TRUE(echoesDatagram("before"));

    const struct {
        const char* format;
        bool atElsewhere;  // whether 127.0.0.2 reaches it
    } moves[] = {{"0.0.0.0:%d", true}, {"127.0.0.1:%d", false}, {"0.0.0.0:%d", true}, {"127.0.0.1:%d", false}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.format);
        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, move.format)));
        ASSERT_EQ(registry.record(start)->Address, at(move.format));
        EXPECT_EQ(registry.instanceAt(start), instance);
        EXPECT_TRUE(echoesThrough(*session, std::string("after ") + move.format))
            << "the move ended the forward's connection";
        EXPECT_TRUE(echoesDatagram(std::string("after ") + move.format)) << "the move ended the UDP association";
        EXPECT_TRUE(servesAt("127.0.0.1"));
        EXPECT_EQ(servesAt("127.0.0.2"), move.atElsewhere);
    }
}

// A move to an address that takes fewer clients ends the connections that
// came in where the new sockets take none: nothing of the port stays open
// where the user closed it. A connection made at 127.0.0.2 under every
// address ends with the move back to loopback; one made at 127.0.0.1 goes on.
TEST_F(ForwardMoveTest, AMoveToANarrowerAddressEndsOnlyTheConnectionsThatCameInOutsideIt) {
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    asio::io_context io;
    auto atLoopback = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7);
    auto elsewhere = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7, {}, "127.0.0.2");
    ASSERT_TRUE(atLoopback && elsewhere);
    ASSERT_TRUE(echoesThrough(*atLoopback, "before") && echoesThrough(*elsewhere, "before"));

    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_TRUE(echoesThrough(*atLoopback, "after")) << "the move ended a connection the new address takes";
    boost::system::error_code error;
    asio::write(elsewhere->socket, asio::buffer(std::string("after")), error);
    char byte = 0;
    if (!error) asio::read(elsewhere->socket, asio::buffer(&byte, 1), error);
    EXPECT_TRUE(error) << "a connection made at 127.0.0.2 stays open under loopback";
}

// One step of a client's conversation with a port: bytes it sends, or the
// start of what it hears next and how many bytes that is in all.
struct Step {
    std::string sent{};
    std::string heard{};
    size_t heardLength = 0;
};

Step says(std::string bytes) {
    return {std::move(bytes)};
}

Step hears(std::string start, size_t length) {
    return {{}, std::move(start), length};
}

// Whether the step went as written.
bool take(tcp::socket& client, const Step& step) {
    if (!step.sent.empty()) {
        boost::system::error_code error;
        asio::write(client, asio::buffer(step.sent), error);
        return !error;
    }
    const auto heard = test::readExactly(client, step.heardLength);
    return heard && heard->starts_with(step.heard);
}

// A client at each stage of its handshake when the format moves back to
// loopback: one came in at 127.0.0.2, where the new sockets take no client,
// and one at 127.0.0.1. The first ends with the move, whatever it was doing,
// and its plain request never reaches its host; the second goes through the
// rest of its handshake and carries bytes. The upstream answers requests for
// 127.0.0.1 late, so the clients that ask for it (made last) still wait for
// their tunnel when the move comes.
TEST_F(ForwardMoveTest, AMoveToANarrowerAddressEndsAConnectionThatCameInOutsideItAtEveryStageOfItsHandshake) {
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    testbed.faults().addConnectRule({.host = "127.0.0.1", .delay = std::chrono::seconds(3)});

    const std::string toEcho = test::socks5ConnectRequest(testbed::names::Echo, 7);
    const uint16_t echoPort = testbed.echoEndpoint().port();
    const std::string toEchoLate = test::bytes({5, 1, 0, 1, 127, 0, 0, 1, echoPort >> 8, echoPort & 0xFF});
    const std::string httpAt = "127.0.0.1:" + std::to_string(testbed.httpEndpoint().port());
    const Step greeting = says(test::bytes({5, 1, 0}));
    const Step choice = hears(test::bytes({5, 0}), 2);
    const Step tunnel = hears(test::bytes({5, 0}), 10);
    const Step through = says("through");
    const Step back = hears("through", 7);
    const struct {
        const char* stage;
        std::vector<Step> steps;
        size_t beforeTheMove;  // the steps taken when the move comes
    } cases[] = {
        {"its first read", {greeting, choice, says(toEcho), tunnel, through, back}, 0},
        {"SOCKS5, greeted", {greeting, choice, says(toEcho), tunnel, through, back}, 2},
        {"SOCKS5, half its request",
         {greeting, choice, says(toEcho.substr(0, 6)), says(toEcho.substr(6)), tunnel, through, back},
         3},
        {"SOCKS5, relayed", {greeting, choice, says(toEcho), tunnel, through, back}, 6},
        {"HTTP, half its head",
         {says("CONNECT echo.testbed:7 HTTP/1.1\r\n"), says("Host: echo.testbed:7\r\n\r\n"),
          hears("HTTP/1.1 200 Connection established\r\n\r\n", 39), through, back},
         1},
        {"SOCKS5, its upstream dialled", {greeting, choice, says(toEchoLate), tunnel, through, back}, 3},
        {"HTTP, a plain request's upstream dialled",
         {says("GET http://" + httpAt + "/ HTTP/1.1\r\nHost: " + httpAt + "\r\n\r\n"), hears("HTTP/1.1 200", 12)},
         1},
    };
    asio::io_context io;
    std::vector<tcp::socket> outside;
    std::vector<tcp::socket> inside;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        for (auto* clients : {&outside, &inside}) {
            const char* host = clients == &outside ? "127.0.0.2" : "127.0.0.1";
            clients->push_back(test::connectTo(io, static_cast<uint16_t>(start), host));
            for (size_t step = 0; step < c.beforeTheMove; ++step) ASSERT_TRUE(take(clients->back(), c.steps[step]));
        }
    }

    // Each one accepted: none waits in the queue that the move resets.
    const auto server = registry.instanceAt(start)->server();
    ASSERT_TRUE(test::eventually([&] { return server->clientCount() == outside.size() + inside.size(); }));

    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(test::peerClosed(outside[i], std::chrono::seconds(2)))
            << "a connection made at 127.0.0.2 stayed open under loopback: " << cases[i].stage;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].stage);
        for (size_t step = cases[i].beforeTheMove; step < cases[i].steps.size(); ++step) {
            EXPECT_TRUE(take(inside[i], cases[i].steps[step])) << "the move ended a connection the new address takes";
        }
    }
    // Once every connection has ended, whatever it sent has arrived.
    inside.clear();
    EXPECT_TRUE(test::eventually([&] { return server->clientCount() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(testbed.httpDestinationLog().forPath("/").size(), 1u) << "the ended plain request reached its host";
}

// Every thread of the core's shared loop, held until this goes: what is
// posted there waits meanwhile.
class SharedLoopHeld {
public:
    SharedLoopHeld() {
        auto& runtime = Runtime::instance();
        for (unsigned i = 0; i < runtime.sharedLoopThreads(); ++i) {
            asio::post(runtime.executor(), [held = held_, go = go_] {
                ++*held;
                go.wait();
            });
        }
        holding_ = test::eventually([&] { return *held_ == runtime.sharedLoopThreads(); });
    }
    ~SharedLoopHeld() {
        letGo_.set_value();
        // What waited behind the holds has had its turn once a post made
        // after them has run.
        test::runOn(test::newStrand(), nothing());
    }
    bool holding() const { return holding_; }

private:
    static asio::awaitable<void> nothing() { co_return; }

    std::promise<void> letGo_;
    std::shared_future<void> go_ = letGo_.get_future().share();
    std::shared_ptr<std::atomic<unsigned>> held_ = std::make_shared<std::atomic<unsigned>>(0);
    bool holding_ = false;
};

// Two moves back to back, run on a loop of the test's own while every thread
// of the core's shared loop is held, so that no step of either runs there:
// a tunnel at loopback, which both addresses take, goes on, and the port
// serves new clients at loopback. The instance takes each move's sockets
// within the move's own turn, where the second move cannot have let go of
// the first one's sockets yet.
TEST_F(ForwardMoveTest, AConnectionInUseGoesOnThroughTwoMovesBackToBackWhileTheSharedLoopIsHeld) {
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    asio::io_context io;
    auto session = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7);
    ASSERT_TRUE(session);
    ASSERT_TRUE(echoesThrough(*session, "before"));

    auto moves = [](Registry& registry, int64_t start) -> asio::awaitable<bool> {
        const bool there = co_await registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d");
        const bool back = co_await registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d");
        co_return there && back;
    };
    test::LoopThread own;
    std::future<bool> moved;
    {
        SharedLoopHeld held;
        ASSERT_TRUE(held.holding());
        moved = asio::co_spawn(own.context, moves(registry, start), asio::use_future);
        ASSERT_EQ(moved.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the moves waited for the core's shared loop";
    }
    EXPECT_TRUE(moved.get());
    EXPECT_EQ(registry.record(start)->Address, at("127.0.0.1:%d"));
    EXPECT_TRUE(echoesThrough(*session, "after")) << "a move ended a connection both addresses take";
    EXPECT_TRUE(servesAt("127.0.0.1"));
}

// UDP associations made at 127.0.0.2 under every address, one before its
// first datagram and one after it, end with the move back to loopback: their
// TCP connections close and their relay sockets, bound at 127.0.0.2 where
// those came in, are let go. One made at 127.0.0.1 carries datagrams on.
TEST_F(ForwardMoveTest, AMoveToANarrowerAddressEndsTheUdpAssociationsMadeOutsideIt) {
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    const auto echoes = [](test::UdpAssociate& association, const std::string& payload) {
        const std::string datagram = test::udpToName(testbed::names::UdpEcho, 7, payload);
        association.socket.send_to(asio::buffer(datagram), association.relay);
        return test::receive(association.socket).value_or("") == datagram;
    };
    asio::io_context io;
    auto inside = test::socks5Associate(io, static_cast<uint16_t>(start));
    ASSERT_TRUE(inside);
    ASSERT_TRUE(echoes(*inside, "before"));
    const struct {
        const char* name;
        bool datagramFirst;
    } cases[] = {{"before its first datagram", false}, {"after a datagram", true}};
    std::vector<test::UdpAssociate> outside;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto association =
            test::socks5Associate(io, static_cast<uint16_t>(start), {}, test::associateAnyRequest(), "127.0.0.2");
        ASSERT_TRUE(association);
        ASSERT_EQ(association->relay.address(), kElsewhere);
        // Its TCP connection comes from 127.0.0.1, the kernel's choice for
        // 127.0.0.2; so do its datagrams.
        association->socket = test::udpSocketOn(io, "127.0.0.1");
        if (c.datagramFirst) {
            ASSERT_TRUE(echoes(*association, "before"));
        }
        outside.push_back(std::move(*association));
    }

    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    for (size_t i = 0; i < outside.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(test::peerClosed(outside[i].control, std::chrono::seconds(3))) << "its TCP connection stayed open";
        EXPECT_TRUE(test::eventually([&] {
            boost::system::error_code error;
            asio::ip::udp::socket probe(io);
            probe.open(asio::ip::udp::v4(), error);
            probe.bind(outside[i].relay, error);
            return !error;
        })) << "its relay socket stayed bound at " << outside[i].relay;
    }
    EXPECT_TRUE(echoes(*inside, "after")) << "the move ended the association made at 127.0.0.1";
}

// The same, in a network namespace of the test's own, where the test plays
// the name server and so holds the HTTP engine's loop check, which looks up
// a destination named on the port's own number.
class ForwardMoveInPrivateNetworkTest : public ForwardMoveTest {
protected:
    void SetUp() override {
        if (!test::inPrivateNetwork()) return test::runAgainInPrivateNetwork(ranElsewhere);
        ASSERT_TRUE(test::bringLoopbackUp());
        ForwardMoveTest::SetUp();
        // The lookup lasts until the name server answers.
        auto timeouts = Timeouts::current();
        timeouts.loopCheckResolve = std::chrono::seconds(60);
        Timeouts::setForTesting(timeouts);
    }
    void TearDown() override {
        if (!ranElsewhere) ForwardMoveTest::TearDown();
    }

    bool ranElsewhere = false;
};

// A CONNECT made at 127.0.0.2 under every address whose loop check waits for
// the name server ends with the move back to loopback, and once the lookup
// is answered nothing is dialled for it; the same request made at 127.0.0.1
// gets its tunnel.
TEST_F(ForwardMoveInPrivateNetworkTest, AConnectionInItsLoopCheckOutsideTheNewAddressEndsAndIsDialledNothing) {
    if (ranElsewhere) return;
    test::HeldNameServer names;
    ASSERT_EQ(names.why(), "");
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    const std::string target = std::string(testbed::names::Echo) + ":" + std::to_string(start);
    const std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    asio::io_context io;
    auto outside = test::connectTo(io, static_cast<uint16_t>(start), "127.0.0.2");
    test::writeAll(outside, head);
    ASSERT_TRUE(test::eventually([&] { return names.held() > 0; })) << "the loop check asked no name server";
    auto inside = test::connectTo(io, static_cast<uint16_t>(start), "127.0.0.1");
    test::writeAll(inside, head);
    const auto server = registry.instanceAt(start)->server();
    ASSERT_TRUE(test::eventually([&] { return server->clientCount() == 2; })) << "a connection waits to be accepted";

    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_TRUE(test::peerClosed(outside, std::chrono::seconds(2))) << "it stayed open under loopback";
    names.answer();
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    EXPECT_EQ(test::readExactly(inside, established.size()).value_or(""), established);
    test::writeAll(inside, "through");
    EXPECT_EQ(test::readExactly(inside, 7).value_or(""), "through");
    EXPECT_TRUE(test::eventually([&] { return server->clientCount() == 1; }));
    const auto asked = testbed.counters().destinations;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), target), 1) << "the ended connection was dialled";
}

// Another account listening at 127.0.0.2 keeps the forward from every
// address: it serves on at loopback, its tunnel with it. Then the account
// lets go of its listener but keeps a connection from 127.0.0.3 on the
// port while the retry tick runs fast, so that each try finds nothing at
// the look and the port taken at the bind: at least ten such races go by,
// and none ends the tunnel. Once the connection ends the forward moves, the
// tunnel still open.
TEST_F(ForwardMoveTest, AConnectionInUseGoesOnThroughAMoveThatCannotBeHadAndEveryRetryRaceItLoses) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    log::setDebugLinesWanted(true);  // each try that loses says so
    struct DebugLinesOff {
        ~DebugLinesOff() { log::setDebugLinesWanted(false); }
    } debugLinesOff;
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    const auto instance = registry.instanceAt(start);
    asio::io_context io;
    auto session = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7);
    ASSERT_TRUE(session);
    retryHeldPortsEvery(std::chrono::milliseconds(2));

    auto blocking = std::make_unique<test::ListenerOfNobody>(kElsewhere, static_cast<uint16_t>(start));
    ASSERT_TRUE(blocking->listening());
    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    EXPECT_EQ(registry.record(start)->Address, at("127.0.0.1:%d"));
    EXPECT_EQ(registry.instanceAt(start), instance);
    ASSERT_TRUE(echoesThrough(*session, "after the change")) << "the move that could not be had ended it";

    clearLogged();
    ConnectionOfNobodyFrom racing(kThirdAddress, static_cast<uint16_t>(start));
    ASSERT_TRUE(racing.started());
    blocking.reset();
    const std::string lost = "Port " + std::to_string(start) + " serves on at " + at("127.0.0.1:%d");
    const auto racesLost = [&] {
        const auto lines = loggedTo(log::Stream::Log);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.starts_with(lost); });
    };
    ASSERT_TRUE(test::eventually([&] { return racesLost() >= 10; }, std::chrono::seconds(60)))
        << racesLost() << " retry races lost";
    EXPECT_EQ(registry.record(start)->Address, at("127.0.0.1:%d")) << "a try won a race it could not win";
    EXPECT_TRUE(echoesThrough(*session, "after the retries"))
        << "a retry ended the forward's connection, in " << racesLost() << " lost";
    RecordProperty("retry races lost", static_cast<int>(racesLost()));

    racing.end();
    EXPECT_TRUE(test::eventually([&] { return registry.record(start)->Address == at("0.0.0.0:%d"); }));
    EXPECT_EQ(registry.instanceAt(start), instance);
    EXPECT_TRUE(echoesThrough(*session, "moved")) << "the move ended the forward's connection";
    EXPECT_TRUE(servesAt("127.0.0.2"));
}

}  // namespace
}  // namespace zantaro::core
