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
#include "support/other_account.h"
#include "support/socks5_udp_client.h"
#include "support/wire_text.h"

#include <algorithm>
#include <cstdlib>
#include <string>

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

// Another account listening at 127.0.0.2 keeps the forward from every
// address: it serves on at loopback, its tunnel with it. Then the account
// lets go of its listener but keeps a connection from 127.0.0.3 on the
// port while the retry tick runs fast, so that each try finds nothing at
// the look and the port taken at the bind: at least ten such races go by,
// and none ends the tunnel. Once the connection ends the forward moves, the
// tunnel still open.
TEST_F(ForwardMoveTest, AConnectionInUseGoesOnThroughAMoveThatCannotBeHadAndEveryRetryRaceItLoses) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ::setenv("ZANTARO_DEBUG_LOG", "1", 1);  // each try that loses says so
    struct DebugLinesOff {
        ~DebugLinesOff() { ::unsetenv("ZANTARO_DEBUG_LOG"); }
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
