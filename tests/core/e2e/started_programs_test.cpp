// Programs the application starts (the browser for sign-in and links, the
// updater's installer, a relaunch) take along every descriptor that is not
// close-on-exec. None of the core's sockets may go with them: a program that
// held a forward's listener kept its port bound after the core let it go, so
// the port could not be forwarded again while the program ran.
#include "local_proxy.h"
#include "proxy/upstream.h"
#include "proxy_server.h"
#include "support/api_fixture.h"
#include "support/core_async.h"
#include "support/curl.h"
#include "support/inherited_sockets.h"
#include "support/socks5_udp_client.h"
#include "testbed/upstream/name_table.h"

#include <functional>

namespace zantaro::core {
namespace {

using test::ApiFixture;
using test::HeldSocket;

class StartedProgramTest : public ApiFixture {
protected:
    // A request to the local API as a script sends it; the reply's body.
    std::string api(const std::string& target) {
        return test::runCurl("-g 'http://127.0.0.1:" + std::to_string(apiPort) + "/api/" + target + "'").output;
    }

    std::string forwardTwo() { return api("proxy?num=2"); }
    std::string twoEndpoints() const {
        return "127.0.0.1:" + std::to_string(start) + "\n127.0.0.1:" + std::to_string(start + 1) + "\n";
    }

    bool inRange(uint16_t port) const { return port >= start && port < start + kPortCount; }
    bool upstreamPort(uint16_t port) {
        for (size_t i = 0; i < testbed.upstreamCount(); ++i) {
            if (testbed.upstream(i).port() == port) return true;
        }
        return false;
    }
};

// With every kind of socket the core holds open at once, a started program
// holds none of them; it does hold a socket the test left inheritable, so
// the program did inherit what it was given.
TEST_F(StartedProgramTest, NoSocketOfTheCoreGoesWithAProgramItStarts) {
    ASSERT_EQ(forwardTwo(), twoEndpoints());
    // The first port reaches its upstream over QUIC, the second directly.
    std::shared_ptr<SProxy> direct;
    ASSERT_TRUE(
        test::eventually([&] { return (direct = Registry::instance().instanceAt(start + 1)) && direct->server(); }));
    direct->server()->upstream()->Socks5Only = true;

    boost::asio::io_context io;
    std::vector<test::Socks5Session> sessions;
    for (int64_t port : {start, start + 1}) {
        auto session = test::socks5Connect(io, static_cast<uint16_t>(port), testbed::names::Echo, 7);
        ASSERT_TRUE(session) << port;
        test::writeAll(session->socket, "ping");
        ASSERT_EQ(test::readExactly(session->socket, 4), "ping") << port;
        sessions.push_back(std::move(*session));
    }
    auto relay = test::socks5Associate(io, static_cast<uint16_t>(start));
    ASSERT_TRUE(relay);
    // An idle connection to the local API, once the core has accepted it.
    auto idle = test::connectTo(io, static_cast<uint16_t>(apiPort));
    const uint16_t idlePort = idle.local_endpoint().port();
    ASSERT_TRUE(test::eventually([&] {
        for (const auto& socket : test::ownSockets()) {
            if (socket.local.port == apiPort && socket.remote.port == idlePort) return true;
        }
        return false;
    }));

    const int inheritable = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(inheritable, 0);
    struct stat own {};
    ASSERT_EQ(::fstat(inheritable, &own), 0);

    test::InheritingChild child;
    ASSERT_TRUE(child.running());
    const auto inherited = child.socketInodes();
    ::close(inheritable);
    EXPECT_TRUE(inherited.count(own.st_ino)) << "the child inherits nothing at all; the check would prove nothing";

    const uint16_t relayPort = relay->relay.port();
    const uint16_t channelPort = recorder->port();
    const uint16_t servicePort = testbed.restPort();
    const struct {
        const char* kind;
        std::function<bool(const HeldSocket&)> is;
        bool alwaysThere;  // a kept-alive connection may have ended
    } kinds[] = {
        {"a forward's listener",
         [&](const HeldSocket& s) { return s.listening && (s.local.port == start || s.local.port == start + 1); },
         true},
        {"a port held for a later forward",
         [&](const HeldSocket& s) {
             return s.type == SOCK_STREAM && inRange(s.local.port) && s.local.port >= start + 2;
         },
         true},
        {"a client's connection to a forward",
         [&](const HeldSocket& s) { return !s.listening && inRange(s.local.port) && s.remote.port != 0; }, true},
        {"the local API's listener", [&](const HeldSocket& s) { return s.listening && s.local.port == apiPort; }, true},
        {"a client's connection to the local API",
         [&](const HeldSocket& s) { return s.local.port == apiPort && s.remote.port != 0; }, true},
        {"a QUIC connection to an upstream",
         [&](const HeldSocket& s) { return s.type == SOCK_DGRAM && upstreamPort(s.remote.port); }, true},
        {"a direct connection to an upstream",
         [&](const HeldSocket& s) { return s.type == SOCK_STREAM && upstreamPort(s.remote.port); }, true},
        {"a UDP relay", [&](const HeldSocket& s) { return s.type == SOCK_DGRAM && s.local.port == relayPort; }, true},
        {"the app channel", [&](const HeldSocket& s) { return s.type == SOCK_STREAM && s.remote.port == channelPort; },
         true},
        {"a connection to the service",
         [&](const HeldSocket& s) { return s.type == SOCK_STREAM && s.remote.port == servicePort; }, false},
    };
    const auto sockets = test::ownSockets();
    for (const auto& kind : kinds) {
        bool seen = false;
        for (const auto& socket : sockets) {
            if (!kind.is(socket)) continue;
            seen = true;
            EXPECT_FALSE(inherited.count(socket.inode)) << kind.kind << " went with the child: " << socket.describe();
        }
        if (kind.alwaysThere) {
            EXPECT_TRUE(seen) << "the core holds no " << kind.kind << " to check";
        }
    }
}

// The road that met the fault: a program started while ports are forwarded,
// then the same ports forwarded again by the local API (directly, or after
// freeing them). Each port serves at the end.
TEST_F(StartedProgramTest, PortsForwardedAgainWhileAProgramRunsKeepServing) {
    const struct {
        const char* road;
        std::vector<std::string> requests;  // after the first forward
    } roads[] = {
        {"forwarded again", {"proxy?num=2"}},
        {"freed, then forwarded again", {"port_free?ports=all", "proxy?num=2"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        ASSERT_EQ(forwardTwo(), twoEndpoints());
        test::InheritingChild child;
        ASSERT_TRUE(child.running());
        for (const auto& request : road.requests) {
            const std::string reply = api(request);
            if (request.rfind("proxy?", 0) == 0) {
                EXPECT_EQ(reply, twoEndpoints()) << request;
            }
        }
        EXPECT_TRUE(echoes(start));
        EXPECT_TRUE(echoes(start + 1));
        EXPECT_EQ(api("port_free?ports=all"), "Success\n");
    }
}

}  // namespace
}  // namespace zantaro::core
