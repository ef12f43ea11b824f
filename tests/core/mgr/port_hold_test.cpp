// A port the core counts as the user's (held for a later forward, forwarded,
// and each one's ::1 twin) is the user's at every moment, against another
// account of the machine that goes after it: binding the range with address
// reuse before the core comes, or binding and listening over and over while
// the user frees, forwards and moves ports.
#include "mgr/registry.h"

#include "mgr/forwards.h"
#include "mgr/port_hold.h"
#include "mgr/port_owner.h"
#include "mgr/unheld_ports.h"
#include "socket_owner.h"
#include "socket_table.h"
#include "support/close_listeners.h"
#include "support/core_async.h"
#include "support/eventually.h"
#include "support/forward_fixture.h"
#include "support/listening_sockets.h"
#include "support/loopback.h"
#include "support/named_port_holder.h"
#include "support/network_address_here.h"
#include "support/other_account.h"
#include "support/port_taker.h"
#include "support/wire_text.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <stop_token>
#include <thread>

#include <poll.h>
#include <sys/time.h>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using test::PortTakerOfNobody;

const asio::ip::address kV4Loopback = asio::ip::address_v4::loopback();
const asio::ip::address kV6Loopback = asio::ip::address_v6::loopback();

// Whether a connection to `address` on `port` is refused outright.
bool refusedAt(const std::string& address, int64_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::make_address(address), static_cast<uint16_t>(port)}, error);
    return error == asio::error::connection_refused;
}

class PortHoldTest : public test::ForwardFixture {
protected:
    void SetUp() override {
        ForwardFixture::SetUp();
        retryHeldPortsEvery(std::chrono::milliseconds(50));
    }

    // The forward's outcome as the wire names it: "" when it took the port.
    std::string forward(int64_t port, size_t nth = 0) {
        return test::wireTextOf(runBlocking(SyncCreateLocalProxy(port, testbed.proxyOnUpstream(0, nth).id, "VN", "")));
    }

    // Both halves of each port where this machine has them.
    static std::vector<tcp::endpoint> halves(const std::vector<int64_t>& ports) {
        std::vector<tcp::endpoint> endpoints;
        for (const int64_t port : ports) {
            endpoints.emplace_back(kV4Loopback, static_cast<uint16_t>(port));
            if (test::hasIpv6Loopback()) endpoints.emplace_back(kV6Loopback, static_cast<uint16_t>(port));
        }
        return endpoints;
    }

    // A client whose request the forwarded port cannot read (a SOCKS
    // version it does not speak): the port closes first, so its end of the
    // connection stays behind closing (TIME_WAIT) on the port.
    void sendBadGreeting(int64_t port, const std::string& host = "127.0.0.1") {
        asio::io_context io;
        auto client = test::connectTo(io, static_cast<uint16_t>(port), host);
        test::writeAll(client, std::string("\x05\x01\x00", 3));
        char chosen[2];
        asio::read(client, asio::buffer(chosen));
        test::writeAll(client, std::string("\x06\x01\x00\x01", 4));
        boost::system::error_code error;
        std::string answer;
        asio::read(client, asio::dynamic_buffer(answer), error);  // until the core closes
    }

    // A socket of a program of the user's own account that asks for
    // SO_REUSEPORT, as servers do to share a port among their workers. One
    // at every IPv6 address takes IPv4 too, as the system's default has it.
    struct SharingSocket {
        explicit SharingSocket(const tcp::endpoint& at) : at(at) {
            fd = ::socket(at.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
            const int v6Only = at.address().is_unspecified() ? 0 : 1;
            if (at.address().is_v6()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        }
        ~SharingSocket() { ::close(fd); }
        bool bind() { return bound = ::bind(fd, at.data(), static_cast<socklen_t>(at.size())) == 0; }
        // Only where it bound: elsewhere listen() would pick a port of its own.
        bool listen() const { return bound && ::listen(fd, 16) == 0; }
        bool listening() const {
            int accepting = 0;
            socklen_t length = sizeof accepting;
            return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0;
        }
        tcp::endpoint at;
        int fd = -1;
        bool bound = false;
    };

    // The owner of `address`'s port, holding it as the core does, not
    // listening yet; null (with the failure added) when it cannot be held.
    static std::shared_ptr<PortSockets> heldOwner(const std::string& address) {
        auto held = holdPort(address);
        if (!held) {
            ADD_FAILURE() << held.error();
            return nullptr;
        }
        return std::make_shared<PortSockets>(held.value(), PortSockets::State::Held);
    }

    // Has a program of this account (a socket asking for SO_REUSEPORT, kept
    // in `joined`) bind and listen beside the next move to every address, in
    // the few calls before the move's seal.
    static void joinNextMoveToEveryAddress(std::unique_ptr<SharingSocket>& joined) {
        setOnBindBesideForTesting([&joined](const tcp::endpoint& at) {
            if (joined || !at.address().is_unspecified()) return;
            joined = std::make_unique<SharingSocket>(at);
            joined->bind() && joined->listen();
        });
    }

    // Clients at both halves of the forwarded port each reach the core and
    // are served; none waits in another socket's backlog.
    void expectEveryClientServed(int64_t port, const std::vector<std::unique_ptr<SharingSocket>>& others) {
        for (int client = 0; client < 8; ++client) {
            const bool v6 = client % 2 == 1 && test::hasIpv6Loopback();
            asio::io_context io;
            auto session = test::socks5Connect(io, static_cast<uint16_t>(port), testbed::names::Echo, 7, {},
                                               v6 ? "::1" : "127.0.0.1");
            EXPECT_TRUE(session) << "client " << client << (v6 ? " at [::1]" : " at 127.0.0.1");
        }
        for (const auto& other : others) EXPECT_FALSE(other->listening()) << other->at;
    }

    std::vector<int64_t> rangePorts() const {
        std::vector<int64_t> ports;
        for (int64_t port = start; port < start + kPortCount; ++port) ports.push_back(port);
        return ports;
    }

    // Each of `ports` (the range's unless given) held at exactly `addresses`
    // under `format`, the forward at `start` serving at `host`, and the
    // others refusing clients at once at every loopback address, as the
    // forward does too where `host` is not loopback.
    void expectHeldAt(const std::string& format, const std::string& host, const std::set<std::string>& addresses,
                      std::vector<int64_t> ports = {}) {
        if (ports.empty()) ports = rangePorts();
        auto& registry = Registry::instance();
        const auto held = test::ownAddressesOfPorts(start, kPortCount);
        for (const int64_t port : ports) {
            EXPECT_TRUE(registry.holds(port)) << port;
            EXPECT_EQ(held.contains(port) ? held.at(port) : std::set<std::string>{}, addresses) << port;
            if (port == start && host == "127.0.0.1") continue;
            EXPECT_TRUE(refusedAt("127.0.0.1", port)) << port;
            if (test::hasIpv6Loopback()) {
                EXPECT_TRUE(refusedAt("::1", port)) << port;
            }
        }
        ASSERT_TRUE(registry.IsInstanceRunning(start));
        EXPECT_EQ(registry.record(start)->Address, formatListenAddress(format, start));
        asio::io_context io;
        EXPECT_TRUE(test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7, {}, host));
    }

    static bool closingOn(int64_t port) {
        for (const net::TcpTableEntry& entry : net::readTcpTables().entries) {
            if (entry.local.port() == port && entry.state == 0x06) return true;  // TIME_WAIT
        }
        return false;
    }
};

// Another account that bound ports of the range with address reuse before
// the core came (waiting for the user's next start) gets no port the core
// counts as the user's: the core does not count a port either half of which
// another socket holds, its other half is not left listening, and a forward
// there is refused, naming who listens.
TEST_F(PortHoldTest, PortsAnotherAccountBoundBeforeTheStartAreNotCountedAsTheUsers) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    Registry::instance().resetForTesting();  // the core's start: nothing held yet
    const int64_t bothHalves = start + 1;
    const int64_t twinOnly = start + 2;
    std::vector<tcp::endpoint> squatted = halves({bothHalves});
    if (test::hasIpv6Loopback()) squatted.emplace_back(kV6Loopback, static_cast<uint16_t>(twinOnly));
    PortTakerOfNobody taker(squatted, PortTakerOfNobody::Way::Squat);
    ASSERT_TRUE(taker.running());
    for (size_t i = 0; i < squatted.size(); ++i) ASSERT_TRUE(taker.bound(i)) << squatted[i];

    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    taker.startListening();
    ASSERT_TRUE(taker.waitRounds(20));

    auto& registry = Registry::instance();
    for (size_t i = 0; i < squatted.size(); ++i) {
        const auto port = squatted[i].port();
        EXPECT_FALSE(registry.holds(port)) << "the core counts " << port << " while another account is bound there";
        EXPECT_FALSE(registry.holds(port) && taker.listened(i)) << squatted[i];
    }
    for (int64_t port = start; port < start + kPortCount; ++port) {
        if (port == bothHalves || (port == twinOnly && test::hasIpv6Loopback())) continue;
        EXPECT_TRUE(registry.holds(port)) << port;
    }
    if (test::hasIpv6Loopback()) {
        // No half of a port is left listening, not even after a forward there
        // was refused: a client of the other half is turned away at once, not
        // left waiting in a backlog nobody accepts from.
        EXPECT_NE(forward(twinOnly), "");
        EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(twinOnly)));
    }

    // A forward there is refused, naming who listens.
    const std::string refused = forward(bothHalves);
    EXPECT_NE(refused.find("bind_port_error@"), std::string::npos) << refused;
    EXPECT_NE(refused.find("of another account (nobody)"), std::string::npos) << refused;
    EXPECT_FALSE(registry.IsInstanceRunning(bothHalves));
}

// Another account that binds and listens on the user's ports over and over,
// as fast as it can, never gets one while it is the user's: a forwarded port
// freed (with connections the core closed still winding down on it) and
// forwarded again, the ports of a range that moves around them, and an
// address format written another way keep the core's sockets throughout.
TEST_F(PortHoldTest, AnotherAccountListeningInALoopNeverGetsAPortTheCoreCountsAsTheUsers) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(forward(start), "");
    // The forwarded port, and the ports every range below keeps.
    std::vector<int64_t> kept{start};
    for (int64_t port = start + 2; port < start + kPortCount; ++port) kept.push_back(port);
    const auto endpoints = halves(kept);
    PortTakerOfNobody taker(endpoints, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));

    auto& registry = Registry::instance();
    for (int round = 0; round < 20; ++round) {
        sendBadGreeting(start);
        ASSERT_TRUE(runBlocking(registry.KillInstance(start))) << "round " << round;
        ASSERT_EQ(forward(start, round % 2), "") << "round " << round;
    }
    EXPECT_TRUE(closingOn(start)) << "no connection of the core's was left closing on the port";
    // The range moves off the forward and comes back; its address is written
    // another way.
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start + 2, kPortCount - 2, "127.0.0.1:%d")));
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, ":%d")));
    ASSERT_TRUE(runBlocking(registry.KillInstance(start)));
    ASSERT_TRUE(taker.waitRounds(10));

    for (size_t i = 0; i < endpoints.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << endpoints[i];
        EXPECT_TRUE(registry.holds(endpoints[i].port())) << endpoints[i];
    }
    // Held again, the port turns clients away at once, and serves the next forward.
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start)));
    ASSERT_EQ(forward(start), "");
    EXPECT_TRUE(echoes(start));
}

// A change of the address format holds each port the core counts at its new
// address before it lets it go at the old one, where the two addresses are
// apart (loopback and an address of the network) and where they overlap
// (loopback and every address): another account that binds and listens on
// every address of the range's ports over and over finds no moment to, and
// after each change every port is held where the format says, a held one
// refusing clients at once and the forward serving there.
TEST_F(PortHoldTest, AnotherAccountListeningInALoopGetsNoPortWhileTheAddressFormatChanges) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const test::NetworkAddressHere network;
    ASSERT_EQ(forward(start), "");
    std::vector<tcp::endpoint> everywhere;
    for (int64_t port = start; port < start + kPortCount; ++port) {
        everywhere.emplace_back(asio::ip::address_v4::any(), static_cast<uint16_t>(port));
        everywhere.emplace_back(asio::ip::address_v6::any(), static_cast<uint16_t>(port));
    }
    PortTakerOfNobody taker(everywhere, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));

    const std::string loopback = "127.0.0.1:%d";
    const struct {
        const char* name;
        std::string format;
        std::string host;  // where a client reaches the port
        std::set<std::string> addresses;
    } moves[] = {
        {"an address of the network", network.address() + ":%d", network.address(),
         test::withLoopbackPair({network.address()})},
        {"every address", "0.0.0.0:%d", "127.0.0.1", {"0.0.0.0", "::1"}},
    };
    const auto withTwin = [](std::set<std::string> addresses) {
        if (!test::hasIpv6Loopback()) addresses.erase("::1");
        return addresses;
    };
    auto& registry = Registry::instance();
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        if (move.host.empty()) {
            std::printf("the move to an address of the network is not tried: this machine has none\n");
            continue;
        }
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (const auto& [format, host, addresses] :
                 {std::tuple{move.format, move.host, move.addresses},
                  std::tuple{loopback, std::string("127.0.0.1"), std::set<std::string>{"127.0.0.1", "::1"}}}) {
                SCOPED_TRACE(format);
                ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, format)));
                const auto held = test::ownAddressesOfPorts(start, kPortCount);
                EXPECT_EQ(held.size(), static_cast<size_t>(kPortCount));
                for (const auto& [port, at] : held) EXPECT_EQ(at, withTwin(addresses)) << port;
                for (int64_t port = start + 1; port < start + kPortCount; ++port) {
                    EXPECT_TRUE(refusedAt(host, port)) << host << ":" << port;
                }
                ASSERT_TRUE(registry.IsInstanceRunning(start));
                EXPECT_EQ(registry.record(start)->Address, formatListenAddress(format, start));
            }
        }
    }
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < everywhere.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << everywhere[i];
    }
    EXPECT_TRUE(echoes(start));
}

// Clients of the user's connecting to a port in a tight loop, each closing at
// once, as fast as they can: some are always in the listener's accept queue.
class ClientCrowd {
public:
    ClientCrowd(int64_t port, int clients) {
        for (int i = 0; i < clients; ++i) {
            threads_.emplace_back([this, port] {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(static_cast<uint16_t>(port));
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // A connect waits no longer than this where nothing accepts.
                const timeval patience{0, 200'000};
                while (!stop_.load()) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
                    if (fd < 0) continue;
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) connected_.fetch_add(1);
                    ::close(fd);
                }
            });
        }
    }
    ~ClientCrowd() {
        stop_.store(true);
        for (auto& thread : threads_) thread.join();
    }
    uint64_t connected() const { return connected_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> connected_{0};
    std::vector<std::thread> threads_;
};

// Every address of the range's ports, where another account goes after them.
std::vector<tcp::endpoint> everyAddressOf(int64_t first, int64_t count) {
    std::vector<tcp::endpoint> everywhere;
    for (int64_t port = first; port < first + count; ++port) {
        everywhere.emplace_back(asio::ip::address_v4::any(), static_cast<uint16_t>(port));
        everywhere.emplace_back(asio::ip::address_v6::any(), static_cast<uint16_t>(port));
    }
    return everywhere;
}

// A forward in use moves between loopback and every address again and
// again: its clients connecting in a tight loop leave connections in the
// accept queue at each move, which no socket can be bound beside. Each move
// stops listening first (those clients are reset, refused for that moment
// only) and binds beside the old sockets after: every move gets the new
// address, the forward never waits, and another account looping on every
// address of the range never listens.
TEST_F(PortHoldTest, AForwardInUseMovesBetweenLoopbackAndEveryAddressWithoutEverWaitingOrLosingItsPort) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(forward(start), "");
    const auto everywhere = everyAddressOf(start, kPortCount);
    PortTakerOfNobody taker(everywhere, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));

    auto& registry = Registry::instance();
    {
        ClientCrowd crowd(start, 4);
        ASSERT_TRUE(test::eventually([&] { return crowd.connected() > 100; }));
        for (int round = 0; round < 10 && !HasFailure(); ++round) {
            for (const char* format : {"0.0.0.0:%d", "127.0.0.1:%d"}) {
                if (HasFailure()) break;
                SCOPED_TRACE("round " + std::to_string(round) + ", " + format);
                const uint64_t before = crowd.connected();
                ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, format)));
                ASSERT_TRUE(registry.IsInstanceRunning(start));
                EXPECT_FALSE(registry.isWaiting(start));
                EXPECT_EQ(registry.record(start)->Address, formatListenAddress(format, start));
                // Served again at once.
                EXPECT_TRUE(test::eventually([&] { return crowd.connected() > before + 20; }));
            }
        }
    }
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < everywhere.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << everywhere[i];
    }
    EXPECT_TRUE(echoes(start));
}

// A free of a forward (a script's /api/port_free) and a change of the format
// between loopback and every address, 0-2 ms apart in either order, over
// many rounds: the two take their turns on the port's sockets, the freed port
// is held at the address the change gives it the moment both have answered,
// and another account looping on every address never listens there.
TEST_F(PortHoldTest, AFreeAtTheMomentOfAFormatChangeLeavesThePortHeldWhereTheChangePutsIt) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t freed = start + 1;
    const auto everywhere = everyAddressOf(start, kPortCount);
    PortTakerOfNobody taker(everywhere, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));

    const auto after = [](std::chrono::milliseconds pause, asio::awaitable<bool> task) -> asio::awaitable<bool> {
        co_await test::sleepFor(pause);
        co_return co_await std::move(task);
    };
    const auto withTwin = [](std::set<std::string> addresses) {
        if (!test::hasIpv6Loopback()) addresses.erase("::1");
        return addresses;
    };
    auto& registry = Registry::instance();
    for (int round = 0; round < 30 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool toEvery = round % 2 == 0;
        ASSERT_EQ(forward(freed, round % 2), "");
        const char* format = toEvery ? "0.0.0.0:%d" : "127.0.0.1:%d";
        // The free first, the change first, or both at once.
        const std::chrono::milliseconds killPause{round % 3};
        const std::chrono::milliseconds changePause{round / 3 % 3};
        auto killing = test::startOn(test::newStrand(), after(killPause, registry.KillInstance(freed)));
        auto changing =
            test::startOn(test::newStrand(), after(changePause, registry.ChangeSetting(start, kPortCount, format)));
        EXPECT_TRUE(killing.get());
        EXPECT_TRUE(changing.get());
        EXPECT_FALSE(registry.IsInstanceRunning(freed));
        const auto held = test::ownAddressesOfPorts(freed, 1);
        ASSERT_EQ(held.size(), 1u) << "the freed port is not the core's";
        EXPECT_EQ(held.begin()->second, withTwin(toEvery ? std::set<std::string>{"0.0.0.0", "::1"}
                                                         : std::set<std::string>{"127.0.0.1", "::1"}));
        EXPECT_TRUE(refusedAt("127.0.0.1", freed));
    }
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < everywhere.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << everywhere[i];
    }
}

// A forward whose new address another account holds in part (every address,
// with 127.0.0.3 taken) keeps its old sockets: it serves on at its old
// address, which lies within the new one, and the line says so with the
// holder. While that socket stands there the retry tick leaves the forward
// alone, so its connections go on through many rounds; once the other
// account lets go, the tick moves it there.
TEST_F(PortHoldTest, AForwardWhoseNewAddressCannotBeHadServesWhereItWasWithinItAndMovesOnceFree) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    auto& registry = Registry::instance();
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.2:%d")));
    ASSERT_EQ(forward(start), "");
    // Not at the loopback pair, which the core keeps beside 127.0.0.2.
    test::ListenerOfNobody within(asio::ip::make_address("127.0.0.3"), static_cast<uint16_t>(start));
    ASSERT_TRUE(within.listening());
    clearLogged();

    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    ASSERT_TRUE(registry.IsInstanceRunning(start));
    EXPECT_FALSE(registry.isWaiting(start));
    EXPECT_EQ(registry.record(start)->Address, "127.0.0.2:" + std::to_string(start));
    EXPECT_EQ(test::ownAddressesOfPorts(start, 1).at(start), test::withLoopbackPair({"127.0.0.2"}));
    const auto lines = loggedTo(log::Stream::Log);
    // The change's line names the forward that stays; one line after it
    // names who holds its port at the new address.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("Ports ") &&
               line.ends_with("1 serves at its old address until the new one can be had: " + std::to_string(start));
    })) << testing::PrintToString(lines);
    waitForUnheldPortsToldForTesting();
    const auto told = loggedTo(log::Stream::Log);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const std::string& line) {
        return line.starts_with("Get port error") && line.find(std::to_string(start)) != std::string::npos &&
               line.find("of another account (nobody)") != std::string::npos;
    })) << testing::PrintToString(told);
    asio::io_context io;
    auto session = test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7, {}, "127.0.0.2");
    ASSERT_TRUE(session);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a dozen retry rounds
    test::writeAll(session->socket, "ping");
    EXPECT_EQ(test::readExactly(session->socket, 4), "ping") << "a retry ended the forward's connection";
    EXPECT_EQ(registry.record(start)->Address, "127.0.0.2:" + std::to_string(start));

    within.end();
    EXPECT_TRUE(test::eventually([&] {
        const auto record = registry.record(start);
        return record && record->Address == "0.0.0.0:" + std::to_string(start);
    }));
    std::set<std::string> everyAddress{"0.0.0.0", "::1"};
    if (!test::hasIpv6Loopback()) everyAddress.erase("::1");
    EXPECT_EQ(test::ownAddressesOfPorts(start, 1).at(start), everyAddress);
    EXPECT_TRUE(echoes(start));
}

// A program of the user's own account that asks for SO_REUSEPORT, as servers
// do, finds no place beside the ports a move took to an overlapping address
// (loopback to every address and back, IPv4's and IPv6's that takes IPv4
// too), neither beside a held port nor beside the forward, right after the
// move ended: the sockets that were bound beside the old ones for the move
// are sealed, and every client of the forward reaches the core.
TEST_F(PortHoldTest, ASocketOfTheUsersAccountAskingForPortReuseGetsNoPlaceBesidePortsMovedToAnOverlappingAddress) {
    ASSERT_EQ(forward(start), "");
    const int64_t held = start + 1;
    auto& registry = Registry::instance();
    const tcp::endpoint v4Any(asio::ip::address_v4::any(), 0);
    const tcp::endpoint v6Any(asio::ip::address_v6::any(), 0);
    const struct {
        const char* format;
        std::vector<tcp::endpoint> others;  // where the user's program tries
    } moves[] = {
        {"0.0.0.0:%d", {v4Any, {kV4Loopback, 0}, {kV6Loopback, 0}}},
        {"127.0.0.1:%d", {{kV4Loopback, 0}, v4Any, {kV6Loopback, 0}}},
        {"[::]:%d", {v6Any, {kV6Loopback, 0}, {kV4Loopback, 0}, v4Any}},
        {"127.0.0.1:%d", {{kV6Loopback, 0}, {kV4Loopback, 0}, v6Any, v4Any}},
    };
    for (const auto& move : moves) {
        if (move.format[0] == '[' && !test::hasIpv6Loopback()) continue;
        SCOPED_TRACE(move.format);
        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, move.format)));
        ASSERT_TRUE(registry.IsInstanceRunning(start));
        std::vector<std::unique_ptr<SharingSocket>> others;
        for (const int64_t port : {start, held}) {
            for (auto at : move.others) {
                if (at.address().is_v6() && !test::hasIpv6Loopback()) continue;
                at.port(static_cast<uint16_t>(port));
                auto other = std::make_unique<SharingSocket>(at);
                EXPECT_FALSE(other->bind() && other->listen()) << "a socket of this account listens at " << at;
                others.push_back(std::move(other));
            }
        }
        expectEveryClientServed(start, others);
        EXPECT_TRUE(refusedAt("127.0.0.1", held));
    }
}

// A port whose new address another account had before the format changed
// keeps its sockets at the old one, bound and refusing clients there, and its
// holder is named: a held port with a line that says who has it, a forward
// there waits for it. Nothing of the core's listens at either address. Once
// the other account lets go, the retry tick moves both, and the forward
// serves at the new address. The other ports move at once.
TEST_F(PortHoldTest, APortWhoseNewAddressAnotherAccountHoldsKeepsItsOldSocketsAndMovesOnceFree) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t held = start + 2;
    const int64_t forwarded = start + 3;
    ASSERT_EQ(forward(forwarded), "");
    const auto elsewhere = asio::ip::make_address("127.0.0.2");
    test::ListenerOfNobody atHeld(elsewhere, static_cast<uint16_t>(held));
    test::ListenerOfNobody atForwarded(elsewhere, static_cast<uint16_t>(forwarded));
    ASSERT_TRUE(atHeld.listening() && atForwarded.listening());
    clearLogged();

    auto& registry = Registry::instance();
    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.2:%d")));
    waitForUnheldPortsToldForTesting();
    const std::string nobody = "of another account (nobody)";
    const auto lines = loggedTo(log::Stream::Log);
    // The change's line names the forward that waits; one line after it
    // names who holds each port the change could not have.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.starts_with("Ports ") &&
                                      line.ends_with("1 waits for its port: " + std::to_string(forwarded));
                           }),
              lines.end())
        << testing::PrintToString(lines);
    std::vector<std::string> said;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(said),
                 [](const std::string& line) { return line.starts_with("Get port error"); });
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(lines);
    for (const auto& [port, listener] : {std::pair{held, &atHeld}, std::pair{forwarded, &atForwarded}}) {
        const std::string named = std::to_string(port) + " held by " + programName(listener->pid()) + " (pid " +
                                  std::to_string(listener->pid()) + ") " + nobody;
        EXPECT_NE(said.front().find(named), std::string::npos) << said.front();
    }
    const auto waiting = registry.waitingAt(forwarded);
    ASSERT_TRUE(waiting);
    EXPECT_NE(waiting->holder.find(nobody), std::string::npos) << waiting->holder;
    const auto addresses = test::ownAddressesOfPorts(start, kPortCount);
    for (const int64_t port : {held, forwarded}) {
        EXPECT_TRUE(registry.holds(port)) << port << " was let go at its old address";
        EXPECT_TRUE(refusedAt("127.0.0.1", port)) << port;
        EXPECT_EQ(test::listeningAddresses(static_cast<uint16_t>(port)).size(), 1u) << "only nobody's listens";
    }
    for (int64_t port = start; port < start + kPortCount; ++port) {
        if (port == held || port == forwarded) continue;
        EXPECT_TRUE(registry.holds(port)) << port;
        ASSERT_TRUE(addresses.contains(port)) << port;
        EXPECT_EQ(addresses.at(port), test::withLoopbackPair({"127.0.0.2"})) << port;
    }

    atHeld.end();
    atForwarded.end();
    ASSERT_TRUE(test::eventually([&] {
        const auto now = test::ownAddressesOfPorts(start, kPortCount);
        return registry.IsInstanceRunning(forwarded) && now.contains(held) &&
               now.at(held) == test::withLoopbackPair({"127.0.0.2"}) && now.contains(forwarded) &&
               now.at(forwarded) == test::withLoopbackPair({"127.0.0.2"});
    })) << "the ports did not move once free: " << testing::PrintToString(test::ownAddressesOfPorts(start, kPortCount));
    const auto record = registry.record(forwarded);
    ASSERT_TRUE(record) << "the forward did not come back";
    EXPECT_EQ(record->Address, "127.0.0.2:" + std::to_string(forwarded));
    // Alone, or with the forward's port where one tick moved both.
    EXPECT_TRUE(wasLogged(log::Stream::Log, "Port " + std::to_string(held) + " is at 127.0.0.2:" +
                                                std::to_string(held) + " now, as the address format names") ||
                wasLogged(log::Stream::Log, "2 ports are at 127.0.0.2 now, as the address format names: " +
                                                std::to_string(held) + "-" + std::to_string(forwarded)));
    asio::io_context io;
    EXPECT_TRUE(test::socks5Connect(io, static_cast<uint16_t>(forwarded), testbed::names::Echo, 7, {}, "127.0.0.2"));
}

// Under a format whose address covers no loopback (127.0.0.2 here, as one
// of the network), each port keeps its loopback pair (127.0.0.1 and ::1)
// bound beside it, never listening. Another account binding and listening
// on the pair of every range port in a tight loop never gets one, whether
// the port comes from loopback or from every address (where the pair is
// bound beside the wildcard before it goes): a client still set to
// 127.0.0.1 is refused at once instead of served by it, the forward serves
// at the new address, and on the way back every port is the user's again,
// the forward serving there.
TEST_F(PortHoldTest, EveryPortKeepsItsLoopbackPairWhileTheFormatNamesAnotherAddressAndFindsItOnTheWayBack) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(forward(start), "");
    const auto pairs = halves(rangePorts());
    PortTakerOfNobody taker(pairs, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));

    const bool v6 = test::hasIpv6Loopback();
    const std::set<std::string> elsewhere = test::withLoopbackPair({"127.0.0.2"});
    const std::set<std::string> loopback = test::withLoopbackPair({});
    const std::set<std::string> every = v6 ? std::set<std::string>{"0.0.0.0", "::1"} : std::set<std::string>{"0.0.0.0"};
    const struct {
        std::string format;
        std::string host;  // where a client reaches the forward
        std::set<std::string> addresses;
    } trip[] = {
        {"127.0.0.2:%d", "127.0.0.2", elsewhere}, {"127.0.0.1:%d", "127.0.0.1", loopback},
        {"127.0.0.2:%d", "127.0.0.2", elsewhere}, {"0.0.0.0:%d", "127.0.0.1", every},
        {"127.0.0.2:%d", "127.0.0.2", elsewhere}, {"[::]:%d", "127.0.0.1", {"::"}},
        {"127.0.0.2:%d", "127.0.0.2", elsewhere}, {"127.0.0.1:%d", "127.0.0.1", loopback},
    };
    auto& registry = Registry::instance();
    for (const auto& step : trip) {
        if (step.format == "[::]:%d" && !v6) continue;
        SCOPED_TRACE(step.format);
        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, step.format)));
        expectHeldAt(step.format, step.host, step.addresses);
        ASSERT_TRUE(taker.waitRounds(10));
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << pairs[i];
    }
    // A held port serves the next forward, at both loopback addresses.
    ASSERT_EQ(forward(start + 1, 1), "");
    expectEveryClientServed(start + 1, {});
}

// A start with the format at such an address already holds the loopback
// pair of every port from the first: another account gets none of it. A
// port whose 127.0.0.1 another account had before the start is not the
// user's: it is not held, and a forward there is refused naming the holder,
// as a port whose twin another program holds.
TEST_F(PortHoldTest, AStartUnderAnAddressCoveringNoLoopbackHoldsEveryPortsLoopbackPairOrNotThePort) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    auto& registry = Registry::instance();
    registry.resetForTesting();  // the core's start: nothing held yet
    const int64_t taken = start + kPortCount - 1;
    test::ListenerOfNobody before(kV4Loopback, static_cast<uint16_t>(taken));
    ASSERT_TRUE(before.listening());
    clearLogged();
    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.2:%d")));
    EXPECT_FALSE(registry.holds(taken));
    waitForUnheldPortsToldForTesting();
    const std::string line = "Get port error listen tcp 127.0.0.1:" + std::to_string(taken) +
                             ": Address already in use; held by " + programName(before.pid()) + " (pid " +
                             std::to_string(before.pid()) + ") of another account (nobody)";
    EXPECT_TRUE(wasLogged(log::Stream::Log, line)) << line;
    EXPECT_NE(forward(taken).find("of another account (nobody)"), std::string::npos);
    EXPECT_FALSE(registry.IsInstanceRunning(taken));

    std::vector<int64_t> ports = rangePorts();
    ports.pop_back();
    const auto pairs = halves(ports);
    PortTakerOfNobody taker(pairs, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));
    ASSERT_EQ(forward(start), "");
    expectHeldAt("127.0.0.2:%d", "127.0.0.2", test::withLoopbackPair({"127.0.0.2"}), ports);
    before.end();
    ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    expectHeldAt("127.0.0.1:%d", "127.0.0.1", test::withLoopbackPair({}));
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << pairs[i];
    }
}

// On the way back to loopback from an address that covers none, the port's
// loopback pair, held all along, becomes its listening sockets as they are:
// the move binds nothing at 127.0.0.1 or ::1, so there is no moment at
// which another socket there could come before the new one, and the
// sockets serving afterwards are the very ones held before.
TEST_F(PortHoldTest, AMoveBackToLoopbackTakesTheHeldLoopbackPairOverWithoutABind) {
    const bool v6 = test::hasIpv6Loopback();
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    const std::string at = ":" + std::to_string(port);
    const struct {
        std::string to;
        size_t main;  // which of the pair (127.0.0.1, ::1) the new address takes
    } cases[] = {{"127.0.0.1" + at, 0}, {"[::1]" + at, 1}};
    std::vector<tcp::endpoint> boundBeside;
    setOnBindBesideForTesting([&](const tcp::endpoint& target) { boundBeside.push_back(target); });
    struct HookOff {
        ~HookOff() { setOnBindBesideForTesting({}); }
    } hookOff;
    for (const auto& c : cases) {
        if (c.main == 1 && !v6) continue;
        SCOPED_TRACE(c.to);
        auto owner = heldOwner("127.0.0.2" + at);
        ASSERT_TRUE(owner);
        const PortListeners before = owner->sockets();
        ASSERT_TRUE(before.loopback[0]);
        ASSERT_EQ(static_cast<bool>(before.loopback[1]), v6);
        boundBeside.clear();

        const MovedSockets moved = runBlocking(owner->move(c.to));
        ASSERT_TRUE(moved.moved) << moved.why;
        EXPECT_EQ(boundBeside, std::vector<tcp::endpoint>{}) << "the move bound the loopback pair again";
        EXPECT_EQ(moved.sockets.main, before.loopback[c.main]);
        if (v6) {
            EXPECT_EQ(moved.sockets.twin, before.loopback[1 - c.main]);
        }
        EXPECT_EQ(runBlocking(owner->listen(c.to)), "");
        EXPECT_FALSE(test::connectionRefused(static_cast<uint16_t>(port))) << "nothing listens at 127.0.0.1" << at;
        runBlocking(owner->letGo());
    }
}

// A move whose new sockets cannot be had makes the old ones the core's
// alone again (a seal: a bind and two looks at the kernel's sockets for
// each) only where it asked SO_REUSEPORT of them, to bind beside them at an
// address that overlaps theirs. A move to an address apart from theirs, or
// to one the machine lacks, binds nothing beside them and seals nothing, so
// a try of it that fails costs no look at the machine's sockets.
TEST_F(PortHoldTest, AMoveThatCannotBeHadSealsTheOldSocketsOnlyWhereItBoundBesideThem) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    const std::string at = ":" + std::to_string(port);
    test::ListenerOfNobody other(asio::ip::make_address("127.0.0.2"), static_cast<uint16_t>(port));
    ASSERT_TRUE(other.listening());
    const struct {
        std::string to;
        bool sealed;
    } cases[] = {
        {"198.51.100.254" + at, false},  // an address the machine does not have
        {"127.0.0.2" + at, false},       // apart from 127.0.0.1, another account's
        {"0.0.0.0" + at, true},          // over 127.0.0.1, bound beside it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        auto owner = heldOwner("127.0.0.1" + at);
        ASSERT_TRUE(owner);
        const uint64_t dumps = net::socketDiagnosticsDumps();
        const MovedSockets moved = runBlocking(owner->move(c.to));
        EXPECT_FALSE(moved.moved);
        EXPECT_EQ(net::socketDiagnosticsDumps() > dumps, c.sealed) << moved.why;
        EXPECT_TRUE(refusedAt("127.0.0.1", port)) << "the old sockets were let go";
        runBlocking(owner->letGo());
    }
}

// Under the every-address format on a machine with IPv6, a port another
// account listens on at one IPv6 address is taken: holding it at [::] fails
// and says so, naming the holder, rather than falling back to every IPv4
// address (that is for a machine without IPv6) and counting the port as
// held at [::].
TEST_F(PortHoldTest, APortAnotherAccountHasAtOneIpv6AddressIsTakenUnderEveryAddressNotHeldAtEveryIpv4One) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6";
    const test::Ipv6AddressHere here;
    if (here.address().empty()) GTEST_SKIP() << "this machine has no IPv6 address beside loopback, and none can be made";
    const auto v6 = asio::ip::make_address(here.address());
    // A port the core has nothing on yet: held afresh.
    const int64_t outside = test::findFreePortRange(1);
    ASSERT_NE(outside, 0);
    test::ListenerOfNobody atOutside(v6, static_cast<uint16_t>(outside));
    ASSERT_TRUE(atOutside.listening()) << here.address();
    const auto held = holdPort("[::]:" + std::to_string(outside));
    EXPECT_FALSE(held) << "held at " << (held ? held.value().main->local_endpoint() : tcp::endpoint{});
    if (held) {
        held.value().close();
    } else {
        EXPECT_EQ(held.error(), "listen tcp [::]:" + std::to_string(outside) + ": Address already in use");
    }

    // A range port, moved there: it stays where it was, its holder named.
    const int64_t taken = start + 1;
    test::ListenerOfNobody other(v6, static_cast<uint16_t>(taken));
    ASSERT_TRUE(other.listening()) << here.address();
    const std::string holder = "held by " + programName(other.pid()) + " (pid " + std::to_string(other.pid()) +
                               ") of another account (nobody)";
    auto& registry = Registry::instance();
    clearLogged();
    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "[::]:%d")));
    const auto addresses = test::ownAddressesOfPorts(taken, 1);
    EXPECT_FALSE(addresses.contains(taken) && addresses.at(taken).contains("0.0.0.0"))
        << "held at every IPv4 address under [::]";
    waitForUnheldPortsToldForTesting();
    const auto lines = loggedTo(log::Stream::Log);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.starts_with("Get port error") && line.find(holder) != std::string::npos;
                           }),
              lines.end())
        << testing::PrintToString(lines);
    EXPECT_NE(forward(taken).find(holder), std::string::npos);
    EXPECT_FALSE(registry.IsInstanceRunning(taken));
}

// A forward replaced at a port the range has left keeps the port the core's
// throughout: the new forward listens on the old one's sockets.
TEST_F(PortHoldTest, AForwardReplacedOutsideTheRangeKeepsItsPortFromAnotherAccount) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(forward(start), "");
    const int64_t other = test::findFreePortRange(2);
    ASSERT_NE(other, 0);
    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(other, 2, "127.0.0.1:%d")));
    const auto endpoints = halves({start});
    PortTakerOfNobody taker(endpoints, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));
    for (int round = 1; round <= 4; ++round) ASSERT_EQ(forward(start, round % 2), "") << "round " << round;
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < endpoints.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << endpoints[i];
    }
    EXPECT_TRUE(echoes(start));
}

// Both roads to a port's sockets, held for a later forward or listening at
// once, hold just the places its address names: the address, its twin and,
// beside an address that covers no loopback, the loopback pair.
TEST_F(PortHoldTest, HeldAndListeningPortsStandJustWhereTheirAddressSays) {
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1: its places are fewer than an address names";
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    for (const std::string host : {"127.0.0.1", "[::1]", "0.0.0.0", "[::]", "127.0.0.2"}) {
        const std::string address = host + ":" + std::to_string(port);
        const auto wanted = placesAt(address);
        ASSERT_TRUE(wanted) << wanted.error();
        for (const bool listening : {false, true}) {
            SCOPED_TRACE(address + (listening ? ", listening" : ", held"));
            const auto sockets = listening ? openListeners(address) : holdPort(address);
            ASSERT_TRUE(sockets) << sockets.error();
            EXPECT_EQ(sockets.value().places(), wanted.value());
            EXPECT_EQ(sockets.value().size(), wanted.value().sockets(true));
            test::closeListeners(sockets.value());
        }
    }
}

// A port's two halves listen together or not at all: when one cannot, the
// other stops again, and its clients are refused at once rather than left
// in a backlog nobody accepts from.
TEST_F(PortHoldTest, AHalfThatCannotListenLeavesTheOtherNotListening) {
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1, so no port has two halves";
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto held = holdPort(address);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(held.value().twin);
    // The twin, connected elsewhere, is a connection now: the kernel lets it not listen.
    asio::io_context io;
    tcp::acceptor elsewhere(io, {kV6Loopback, 0});
    const tcp::endpoint to = elsewhere.local_endpoint();
    ASSERT_EQ(::connect(held.value().twin->native_handle(), to.data(), static_cast<socklen_t>(to.size())), 0);

    EXPECT_NE(startListening(held.value(), address), "");
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(port))) << "127.0.0.1 listens alone";
    test::closeListeners(held.value());
}

// The connections a forward's clients left closing on its port when the core
// ended (a restart) do not keep the next start from holding the port, and the
// port it holds is its alone: another account can bind nothing beside it,
// whatever it asks for.
TEST_F(PortHoldTest, ConnectionsLeftClosingByTheCoreDoNotKeepItFromHoldingThePortAgainItsAlone) {
    ASSERT_EQ(forward(start), "");
    for (int i = 0; i < 3; ++i) sendBadGreeting(start);
    ASSERT_TRUE(closingOn(start)) << "no connection of the core's was left closing on the port";
    Registry::instance().resetForTesting();  // every socket closed, as the process's end closes them

    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    ASSERT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start)));
    if (const auto why = test::otherAccountUnavailable(); why.empty()) {
        for (const int option : {SO_REUSEADDR, SO_REUSEPORT}) {
            const int fd = test::socketOfNobody(AF_INET, SOCK_STREAM);
            ASSERT_GE(fd, 0);
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, option, &yes, sizeof yes);
            const tcp::endpoint at(kV4Loopback, static_cast<uint16_t>(start));
            EXPECT_NE(::bind(fd, at.data(), static_cast<socklen_t>(at.size())), 0) << "option " << option;
            ::close(fd);
        }
    } else {
        std::printf("another account's bind not tried: %s\n", why.c_str());
    }
    ASSERT_EQ(forward(start), "");
    EXPECT_TRUE(echoes(start));
}

// Binds `socket` at `at` once the registry is reset: the row before left the
// port to be tried again, and the core may hold it at any moment until then.
template <typename Socket>
bool bindWithTheRegistryReset(Socket& socket, const tcp::endpoint& at) {
    return test::eventually([&] {
        Registry::instance().resetForTesting();
        boost::system::error_code bound;
        socket.bind(at, bound);
        return !bound;
    });
}

// A server of the user's own that listens on a port of the range asking for
// SO_REUSEPORT keeps it: the core neither holds the port nor listens there
// beside it, which would take half its clients.
// The listener is found through the socket diagnostics, or the kernel's
// tables where those cannot be loaded.
TEST_F(PortHoldTest, AServerOfTheUsersOwnAskingForPortReuseKeepsItsPort) {
    for (const bool diagnostics : {true, false}) {
        SCOPED_TRACE(diagnostics ? "socket diagnostics" : "the kernel's tables");
        if (!diagnostics) net::failSocketDiagnosticsForTesting("not loaded");
        const int64_t served = start + 3;
        asio::io_context io;
        tcp::acceptor server(io);
        server.open(tcp::v4());
        server.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
        ASSERT_TRUE(bindWithTheRegistryReset(server, {kV4Loopback, static_cast<uint16_t>(served)}));
        server.listen();
        EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        EXPECT_FALSE(Registry::instance().holds(served));
        EXPECT_TRUE(Registry::instance().holds(served + 1));
        EXPECT_NE(forward(served), "");
        EXPECT_EQ(test::listeningAddresses(static_cast<uint16_t>(served)).size(), 1u) << "the core listens beside it";
        net::failSocketDiagnosticsForTesting(std::nullopt);
    }
}

// A program of the user's own account asking for SO_REUSEPORT on either
// half of a port the core holds again after forwards there ended gets
// neither bind nor listen, though the forward's listener asked for the
// option to pass its connections still closing: it would share the next
// forward's clients.
TEST_F(PortHoldTest, ASocketOfTheUsersAccountAskingForPortReuseGetsNoHalfOfAPortHeldAfterAForward) {
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    // The second forward listens over the first one's connections still
    // closing, as the option lets it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(forward(start), "");
        for (const char* host : {"127.0.0.1", "::1"}) sendBadGreeting(start, host);
        ASSERT_TRUE(runBlocking(Registry::instance().KillInstance(start)));
    }
    ASSERT_TRUE(closingOn(start)) << "no connection of the core's was left closing on the port";
    ASSERT_TRUE(Registry::instance().holds(start));

    std::vector<std::unique_ptr<SharingSocket>> others;
    for (const auto& half : halves({start})) {
        auto other = std::make_unique<SharingSocket>(half);
        EXPECT_FALSE(other->bind() && other->listen()) << "a socket of this account listens at " << half;
        others.push_back(std::move(other));
    }
    ASSERT_EQ(forward(start), "");
    for (const auto& other : others) EXPECT_FALSE(other->listen()) << other->at;
    expectEveryClientServed(start, others);
}

// A program of the user's own account that bound both halves of a port
// asking for SO_REUSEPORT before the range came, and listens only once the
// core holds the port, listens neither then nor beside the next forward.
TEST_F(PortHoldTest, ASocketOfTheUsersAccountBoundBeforeTheHoldListensNeitherOnTheHeldPortNorBesideAForward) {
    Registry::instance().resetForTesting();
    std::vector<std::unique_ptr<SharingSocket>> others;
    for (const auto& half : halves({start})) {
        others.push_back(std::make_unique<SharingSocket>(half));
        ASSERT_TRUE(others.back()->bind()) << half;
    }
    runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d"));
    ASSERT_TRUE(Registry::instance().holds(start));
    for (const auto& other : others) {
        EXPECT_FALSE(other->listen()) << "a socket of this account listens at " << other->at;
    }
    ASSERT_EQ(forward(start), "");
    for (const auto& other : others) EXPECT_FALSE(other->listen()) << other->at;
    expectEveryClientServed(start, others);
}

// A port of the range the core cannot hold is named with what keeps it, in
// the range's line and in a forward's refusal: the program listening there,
// or another program's connections still closing (which leave it within a
// minute, so the user need not look for a program to end).
TEST_F(PortHoldTest, APortTheCoreCannotHoldIsNamedWithWhatKeepsIt) {
    const int64_t busy = start + 1;
    const tcp::endpoint at(kV4Loopback, static_cast<uint16_t>(busy));
    const struct {
        const char* name;
        bool listens;  // else a connection of this program, closed first, is left closing on the port
    } cases[] = {
        {"a listener", true},
        {"connections still closing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registry::instance().resetForTesting();
        asio::io_context io;
        std::unique_ptr<test::ListenerInAChild> listener;
        std::string cause = net::kClosingConnectionsCause;
        if (c.listens) {
            listener = std::make_unique<test::ListenerInAChild>(kV4Loopback, static_cast<uint16_t>(busy));
            ASSERT_TRUE(listener->listening());
            cause = "held by " + programName(listener->pid()) + " (pid " + std::to_string(listener->pid()) + ")";
        } else {
            tcp::acceptor server(io, tcp::endpoint(kV4Loopback, 0));
            tcp::socket client(io);
            client.open(tcp::v4());
            ASSERT_TRUE(bindWithTheRegistryReset(client, at));
            client.connect(server.local_endpoint());
            auto accepted = server.accept();
            client.close();  // the first to close keeps the closing connection
            accepted.close();
            ASSERT_TRUE(test::eventually([&] { return closingOn(busy); })) << "no connection left closing";
        }
        clearLogged();
        EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        ASSERT_FALSE(Registry::instance().holds(busy));
        waitForUnheldPortsToldForTesting();
        const std::string line =
            "Get port error listen tcp 127.0.0.1:" + std::to_string(busy) + ": Address already in use; " + cause;
        EXPECT_TRUE(wasLogged(log::Stream::Log, line)) << line;
        const std::string refused = forward(busy);
        EXPECT_NE(refused.find(cause), std::string::npos) << refused;
    }
}

// A port the core gives back is another program's at once, as a server
// asking for address reuse binds it, though the core's connections on it
// still wind down.
TEST_F(PortHoldTest, APortTheCoreGaveBackIsAnotherProgramsAtOnceThoughItsConnectionsStillClose) {
    ASSERT_EQ(forward(start), "");
    for (int i = 0; i < 3; ++i) sendBadGreeting(start);
    ASSERT_TRUE(closingOn(start)) << "no connection of the core's was left closing on the port";
    const int64_t elsewhere = test::findFreePortRange(2);
    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(elsewhere, 2, "127.0.0.1:%d")));
    ASSERT_TRUE(runBlocking(Registry::instance().KillInstance(start)));  // outside the range: given back
    EXPECT_FALSE(Registry::instance().holds(start));
    EXPECT_FALSE(test::bindError(kV4Loopback, static_cast<uint16_t>(start)));
}

// Another account's socket only bound on a port where the core's own
// forward left its connections closing keeps the port for good: it is named
// as the holder, not the closing connections, which never stand in the
// core's way.
TEST_F(PortHoldTest, ASocketOnlyBoundBesideTheCoresOwnClosingConnectionsIsNamedAsTheHolder) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(forward(start), "");
    for (int i = 0; i < 3; ++i) sendBadGreeting(start);
    const int64_t elsewhere = test::findFreePortRange(2);
    ASSERT_NE(elsewhere, 0);
    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(elsewhere, 2, "127.0.0.1:%d")));
    ASSERT_TRUE(runBlocking(Registry::instance().KillInstance(start)));  // outside the range: given back
    test::NamedPortHolder bound(start, 1, false, test::kNobody);
    ASSERT_TRUE(bound.holding());
    ASSERT_TRUE(closingOn(start)) << "no connection of the core's was left closing on the port";
    clearLogged();

    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(start));
    waitForUnheldPortsToldForTesting();
    const std::string line = "Get port error listen tcp 127.0.0.1:" + std::to_string(start) +
                             ": Address already in use; held by " + test::NamedPortHolder::kName + " (pid " +
                             std::to_string(bound.pid()) + ") of another account (nobody)";
    EXPECT_TRUE(wasLogged(log::Stream::Log, line)) << testing::PrintToString(loggedTo(log::Stream::Log));
}

// A socket of the user's own account that asks for SO_REUSEPORT and binds
// and listens beside a move in the few calls while the new socket is bound
// beside the old one is found by the seal: the move keeps the old sockets,
// bound and the core's, and lets go of the new ones; once that program is
// gone they serve again.
TEST_F(PortHoldTest, ASocketOfTheUsersAccountJoiningAMoveBeforeItsSealKeepsThePortWhereItWas) {
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    const std::string loopback = "127.0.0.1:" + std::to_string(port);
    auto sockets = heldOwner(loopback);
    ASSERT_TRUE(sockets);
    ASSERT_EQ(runBlocking(sockets->listen(loopback)), "");
    std::unique_ptr<SharingSocket> joined;
    joinNextMoveToEveryAddress(joined);
    const MovedSockets moved = runBlocking(sockets->move("0.0.0.0:" + std::to_string(port)));
    setOnBindBesideForTesting(nullptr);
    ASSERT_TRUE(joined && joined->listening()) << "nothing joined the move";
    EXPECT_FALSE(moved.moved) << "the move shares its port with a socket that joined it";
    EXPECT_NE(moved.why, "");
    EXPECT_TRUE(sockets->at(loopback));
    joined.reset();
    const auto own = test::ownAddressesOfPorts(port, 1);
    EXPECT_TRUE(own.contains(port) && own.at(port) == test::withLoopbackPair({}))
        << "the core's sockets of the port: " << testing::PrintToString(own);
    EXPECT_EQ(runBlocking(sockets->listen(loopback)), "");
    asio::io_context io;
    boost::system::error_code error;
    tcp::socket client(io);
    client.connect({kV4Loopback, static_cast<uint16_t>(port)}, error);
    EXPECT_FALSE(error) << "the old address no longer serves: " << error.message();
    runBlocking(sockets->letGo());
}

// A program of the user's own account (a server asking for SO_REUSEPORT to
// share its port among workers) that joined a move from loopback to every
// address (IPv4's, or IPv6's that takes IPv4 too) in the few calls while the
// new socket was bound beside the old one gets no other socket in beside the
// port after the way back to loopback: while that first socket still
// listens (the forward waits, and its listen is tried again on the retry
// tick), the program's new workers, started over and over at every address
// and at either loopback, never listen; once it has closed, its restarts
// never listen either, every client of the port's loopback addresses
// reaches the core or is refused, and the forward serves.
TEST_F(PortHoldTest, AProgramOfTheUsersAccountThatJoinedAMoveGetsNoPlaceBesideThePortAgainWhileItRestarts) {
    ASSERT_EQ(forward(start), "");
    auto& registry = Registry::instance();
    const auto port = static_cast<uint16_t>(start);
    // Each worker binds one of the port's places, listens, takes what
    // clients it gets for a moment, and closes.
    std::vector<tcp::endpoint> places{{asio::ip::address_v4::any(), port}, {kV4Loopback, port}};
    std::vector<std::string> everyAddress{"0.0.0.0:%d"};
    if (test::hasIpv6Loopback()) {
        places.emplace_back(kV6Loopback, port);
        places.emplace_back(asio::ip::address_v6::any(), port);
        everyAddress.emplace_back("[::]:%d");
    }
    for (const std::string& format : everyAddress) {
        SCOPED_TRACE(format);
        std::unique_ptr<SharingSocket> joined;
        joinNextMoveToEveryAddress(joined);
        EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, format)));
        setOnBindBesideForTesting(nullptr);
        ASSERT_TRUE(joined && joined->listening()) << "nothing joined the move";
        runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d"));

        std::atomic<int> listened = 0;
        std::atomic<int> taken = 0;
        // Joined wherever the row ends, a failure's way out too.
        std::jthread program([&](const std::stop_token& restarting) {
            for (size_t worker = 0; !restarting.stop_requested(); ++worker) {
                SharingSocket next(places[worker % places.size()]);
                if (!next.bind() || !next.listen()) continue;
                ++listened;
                pollfd waiting{next.fd, POLLIN, 0};
                if (::poll(&waiting, 1, 20) > 0) {
                    const int client = ::accept(next.fd, nullptr, nullptr);
                    if (client >= 0) {
                        ++taken;
                        ::close(client);
                    }
                }
            }
        });
        // A while of retry rounds (every 50 ms here) with the first socket
        // there, then as long without it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(listened, 0) << "a worker listened beside the socket that joined the move";
        joined.reset();
        int served = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int client = 0; std::chrono::steady_clock::now() < until; ++client) {
            const std::string host = client % 2 == 1 && test::hasIpv6Loopback() ? "::1" : "127.0.0.1";
            if (refusedAt(host, start)) continue;
            asio::io_context io;
            const auto session = test::socks5Connect(io, port, testbed::names::Echo, 7, {}, host);
            EXPECT_TRUE(session) << "a client at " << host << " did not reach the core";
            served += session.has_value();
        }
        program.request_stop();
        program.join();
        EXPECT_EQ(listened, 0) << "the program listened beside the forward's port";
        EXPECT_EQ(taken, 0) << "the program took clients of the forward's port";
        EXPECT_GT(served, 0) << "no client reached the forward once the program had closed";
        EXPECT_TRUE(echoes(start));
    }
}

// The same through a port's owner alone, as the local API's port is kept:
// its listening, asked again and again while the socket that joined its move
// to every address listens beside it, is refused each time, and no other
// socket of that program gets in beside it meanwhile; once that socket has
// closed, the port listens, and the program's restarts at every place of
// the port still never listen.
TEST_F(PortHoldTest, APortsOwnerListeningAgainBesideAProgramThatJoinedItsMoveLetsNoOtherSocketOfItIn) {
    std::vector<std::string> everyAddress{"0.0.0.0"};
    if (test::hasIpv6Loopback()) everyAddress.emplace_back("[::]");
    for (const std::string& wide : everyAddress) {
        SCOPED_TRACE(wide);
        const int64_t port = test::findFreePortRange(1);
        ASSERT_NE(port, 0);
        const std::string loopback = "127.0.0.1:" + std::to_string(port);
        auto sockets = heldOwner(loopback);
        ASSERT_TRUE(sockets);
        std::unique_ptr<SharingSocket> joined;
        joinNextMoveToEveryAddress(joined);
        EXPECT_FALSE(runBlocking(sockets->move(wide + ":" + std::to_string(port))).moved);
        setOnBindBesideForTesting(nullptr);
        ASSERT_TRUE(joined && joined->listening()) << "nothing joined the move";
        ASSERT_TRUE(sockets->at(loopback));

        const auto at = static_cast<uint16_t>(port);
        std::vector<tcp::endpoint> places{{asio::ip::address_v4::any(), at}, {kV4Loopback, at}};
        if (test::hasIpv6Loopback()) {
            places.emplace_back(kV6Loopback, at);
            places.emplace_back(asio::ip::address_v6::any(), at);
        }
        std::atomic<int> listened = 0;
        const auto restart = [&](const std::stop_token& restarting) {
            for (size_t worker = 0; !restarting.stop_requested(); ++worker) {
                SharingSocket next(places[worker % places.size()]);
                listened += next.bind() && next.listen();
            }
        };
        std::jthread program(restart);
        for (int round = 0; round < 300; ++round) {
            EXPECT_NE(runBlocking(sockets->listen(loopback)), "") << "the port listens beside the program";
        }
        program.request_stop();
        program.join();
        EXPECT_EQ(listened, 0) << "another socket of the program listened beside the port";
        joined.reset();
        EXPECT_EQ(runBlocking(sockets->listen(loopback)), "");

        program = std::jthread(restart);
        for (int client = 0; client < 300; ++client) {
            EXPECT_FALSE(refusedAt("127.0.0.1", port)) << "a client did not reach the port";
        }
        program.request_stop();
        program.join();
        EXPECT_EQ(listened, 0) << "the program listened beside the port once its first socket had closed";
        runBlocking(sockets->letGo());
    }
}

// Two operations asked of one port's owner at once, while the sockets' loop
// is busy, take their turns: the second works on the sockets the first left,
// never on the ones the first closed, so the port ends where the last put it
// and no socket of it is left outside its owner.
TEST_F(PortHoldTest, OperationsAskedOfThePortsOwnerAtOnceEachWorkOnWhatTheOneBeforeLeft) {
    const int64_t port = test::findFreePortRange(1);
    ASSERT_NE(port, 0);
    const auto at = [&](const char* host) { return std::string(host) + ":" + std::to_string(port); };
    const auto withTwin = [](std::set<std::string> addresses) {
        if (!test::hasIpv6Loopback()) addresses.erase("::1");
        return addresses;
    };
    using Operation = std::function<asio::awaitable<bool>(PortSockets&)>;
    const auto moveTo = [&](const char* host) -> Operation {
        return [address = at(host)](PortSockets& sockets) -> asio::awaitable<bool> {
            co_return (co_await sockets.move(address)).moved;
        };
    };
    const Operation stop = [](PortSockets& sockets) { return sockets.stopListening(); };
    const struct {
        const char* name;
        Operation first;
        Operation second;
        const char* endsAt;
        std::set<std::string> addresses;
    } cases[] = {
        {"a stop, then a move to every address", stop, moveTo("0.0.0.0"), "0.0.0.0", {"0.0.0.0", "::1"}},
        {"a move to every address, then a stop", moveTo("0.0.0.0"), stop, "0.0.0.0", {"0.0.0.0", "::1"}},
        {"a move to every address, then back", moveTo("0.0.0.0"), moveTo("127.0.0.1"), "127.0.0.1",
         {"127.0.0.1", "::1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = holdPort(at("127.0.0.1"));
        ASSERT_TRUE(held) << held.error();
        auto sockets = std::make_shared<PortSockets>(held.value(), PortSockets::State::Held);
        ASSERT_EQ(runBlocking(sockets->listen(at("127.0.0.1"))), "");
        // The loop is busy until both were asked: without their turns both
        // would start from the sockets as they are now.
        std::promise<void> loopFree;
        asio::post(held.value().main->get_executor(), [busy = loopFree.get_future().share()] { busy.wait(); });
        auto first = test::startOn(test::newStrand(), c.first(*sockets));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto second = test::startOn(test::newStrand(), c.second(*sockets));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loopFree.set_value();
        EXPECT_TRUE(first.get());
        EXPECT_TRUE(second.get());
        EXPECT_EQ(sockets->state(), PortSockets::State::Held);
        EXPECT_TRUE(sockets->at(at(c.endsAt)));
        const auto own = test::ownAddressesOfPorts(port, 1);
        EXPECT_TRUE(own.contains(port) && own.at(port) == withTwin(c.addresses))
            << "the core's sockets of the port: " << testing::PrintToString(own);
        EXPECT_TRUE(refusedAt("127.0.0.1", port));
        runBlocking(sockets->letGo());
        EXPECT_TRUE(test::ownAddressesOfPorts(port, 1).empty()) << "a socket of the port was left out of its owner";
    }
}

}  // namespace
}  // namespace zantaro::core
