// Ports of the range that another socket held when the range was applied
// (an outgoing connection's port, a program about to end) are tried again on
// a short tick: once free, the core holds them without a range change, tells
// the application, and a forward can take them.
#include "mgr/port_retry.h"
#include "mgr/forwards.h"
#include "mgr/registry.h"
#include "mgr/unheld_ports.h"

#include "support/core_async.h"
#include "support/eventually.h"
#include "support/forward_fixture.h"
#include "support/listening_sockets.h"
#include "support/named_port_holder.h"
#include "support/other_account.h"
#include "support/wire_text.h"

#include <gmock/gmock.h>

#include <regex>

#include <algorithm>
#include <thread>

namespace zantaro::core {
namespace {

using channel::PacketType;
namespace asio = boost::asio;

class PortRetryTest : public test::ForwardFixture {
protected:
    void SetUp() override {
        ForwardFixture::SetUp();
        retryHeldPortsEvery(std::chrono::milliseconds(50));
    }

    // A socket bound to `port` on `address` without listening, as an
    // outgoing connection's is: no program listens there.
    static asio::ip::tcp::socket& bindOutgoing(asio::ip::tcp::socket& socket, int64_t port,
                                               const std::string& address = "127.0.0.1") {
        const auto host = asio::ip::make_address(address);
        socket.open(host.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
        socket.bind({host, static_cast<uint16_t>(port)});
        return socket;
    }

    // The range applied while such a socket keeps `busy` on `address`.
    void applyRangeWhileBound(asio::ip::tcp::socket& outgoing, int64_t busy,
                              const std::string& address = "127.0.0.1") {
        // The fixture's range is let go, and no retry still running from
        // before holds it again under the socket's feet.
        endPortRetryForTesting();
        Registry::instance().resetForTesting();
        bindOutgoing(outgoing, busy, address);
        ASSERT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        // The change's line on the ports it could not have is said by now.
        waitForUnheldPortsToldForTesting();
    }

    // The lines of the log that name the port.
    std::vector<std::string> linesNaming(int64_t port) {
        std::vector<std::string> lines;
        for (const auto& line : loggedTo(log::Stream::Log)) {
            if (line.find(std::to_string(port)) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
};

// On loopback the port is held at ::1 as well (`localhost` reaches it there
// first): a socket on either keeps the port from the core alike.
TEST_F(PortRetryTest, ARangePortAnotherSocketHeldIsHeldOnceFreeWithoutARangeChange) {
    const int64_t busy = start + 2;
    std::vector<std::string> addresses{"127.0.0.1"};
    if (test::hasIpv6Loopback()) addresses.emplace_back("::1");
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        asio::io_context io;
        asio::ip::tcp::socket outgoing(io);
        ASSERT_NO_FATAL_FAILURE(applyRangeWhileBound(outgoing, busy, address));
        EXPECT_FALSE(Registry::instance().holds(busy));
        EXPECT_TRUE(Registry::instance().holds(busy + 1));
        // Named with the socket's holder where the kernel lists sockets only bound.
        EXPECT_THAT(runBlocking(CreateListLocal("api", {}, 1, busy)).error, testing::StartsWith("NO port available"));

        // The tries while the socket holds the port say nothing.
        const size_t linesBefore = linesNaming(busy).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(linesNaming(busy).size(), linesBefore);
        EXPECT_FALSE(Registry::instance().holds(busy));

        recorder->clear();
        outgoing.close();
        ASSERT_TRUE(test::eventually([&] { return Registry::instance().holds(busy); }));
        EXPECT_EQ(Settings::instance().portRange().startPort, start);
        for (const auto& half : addresses) {
            EXPECT_EQ(test::bindError(asio::ip::make_address(half), static_cast<uint16_t>(busy)),
                      asio::error::address_in_use)
                << half << " not held";
        }
        // The application hears of the port, to look at it again.
        ASSERT_TRUE(recorder->waitFor(PacketType::PortOnlineUpdate));
        EXPECT_EQ(recorder->payloadsOf(PacketType::PortOnlineUpdate),
                  (std::vector<std::string>{std::to_string(busy)}));
        EXPECT_EQ(linesNaming(busy).back(),
                  "Port " + std::to_string(busy) + " is free again; it is held for the next forward");

        // A forward asked for now takes it.
        const auto bound = runBlocking(CreateListLocal("api", {}, 1, busy));
        EXPECT_EQ(bound.error, "");
        EXPECT_EQ(bound.ports, (std::vector<int64_t>{busy}));
        EXPECT_TRUE(echoes(busy));
    }
}

// A port busy for long is tried on fewer ticks, yet comes back within a few
// of them once free: on the real clock, with a tick long enough for the
// pauses to show.
TEST_F(PortRetryTest, APortBusyForLongIsStillHeldWithinAFewTicksOnceFree) {
    retryHeldPortsEvery(std::chrono::milliseconds(500));
    const int64_t busy = start + 1;
    asio::io_context io;
    asio::ip::tcp::socket outgoing(io);
    ASSERT_NO_FATAL_FAILURE(applyRangeWhileBound(outgoing, busy));
    // Long enough for the longest pause between tries.
    std::this_thread::sleep_for(Timeouts::current().heldPortRetry * (2 * RetrySchedule::kLongestPause + 4));
    ASSERT_FALSE(Registry::instance().holds(busy));

    outgoing.close();
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::eventually([&] { return Registry::instance().holds(busy); }, std::chrono::seconds(10)));
    const auto took = std::chrono::steady_clock::now() - freed;
    EXPECT_LE(took, Timeouts::current().heldPortRetry * (RetrySchedule::kLongestPause + 1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// The back-off as the registry follows it, round by round (the tick itself
// kept away): a port that stays busy is not tried in the rounds it rests, so
// one freed during a rest is held only at its next try; and a port found
// free has every other waiting port tried in the very next round.
TEST_F(PortRetryTest, ABusyPortIsTriedOnlyInItsRoundsUntilAnotherPortFrees) {
    retryHeldPortsEvery(std::chrono::hours(1));
    const int64_t first = start + 2;
    const int64_t second = start + 3;
    asio::io_context io;
    asio::ip::tcp::socket outgoing(io);
    asio::ip::tcp::socket other(io);
    Registry::instance().resetForTesting();
    bindOutgoing(other, second);
    ASSERT_NO_FATAL_FAILURE(applyRangeWhileBound(outgoing, first));
    ASSERT_FALSE(Registry::instance().holds(first));
    ASSERT_FALSE(Registry::instance().holds(second));

    RetrySchedule schedule;
    auto round = [&] {
        runBlocking([&]() -> asio::awaitable<void> {
            auto guard = co_await Registry::instance().managerLock().lock();
            Registry::instance().holdFreedPorts(schedule);
        }());
    };
    // Both are tried in rounds 1 and 2 and found busy: the next try of
    // either is in round 4.
    round();
    round();
    ASSERT_FALSE(Registry::instance().holds(first));
    outgoing.close();
    round();  // 3: the first rests
    EXPECT_FALSE(Registry::instance().holds(first)) << "tried in a round it rests";
    round();  // 4: the first is free, the second still busy
    EXPECT_TRUE(Registry::instance().holds(first));
    ASSERT_FALSE(Registry::instance().holds(second));

    // The second would rest until round 7; the port freed in round 4 has it
    // tried in round 5.
    other.close();
    round();
    EXPECT_TRUE(Registry::instance().holds(second)) << "not tried again after another port freed";
}

// Ports another account held, all let go at once, come back in one line, as
// the change that left them was one line, at the address as the header
// shows it (loopback under the application's ":%d"): ports of the range
// held again, and forwards a format move to another address left waiting
// (their loopback sockets kept as the port's loopback pair), which move
// there and serve, with no line of a restore for them.
TEST_F(PortRetryTest, PortsLetGoTogetherAreSaidInOneLineAtTheAddressTheUserChose) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const int64_t first = start + 1;
    const std::string runs3 = std::to_string(first) + "-" + std::to_string(first + 2);
    const struct {
        const char* name;
        int count;
        bool forwards;       // forwarded on loopback first, then moved to 127.0.0.2
        std::string change;  // the change's line on the ports, holder as HOLDER
        std::string freed;   // the one line once they are let go
    } cases[] = {
        {"ports of the range", 3, false, "Get port error on 3 ports: " + runs3 + " held by HOLDER",
         "3 ports are free again: " + runs3 + "; they are held for the next forwards"},
        {"forwards a move left waiting", 3, true, "Get port error on 3 ports: " + runs3 + " held by HOLDER",
         "3 ports are at 127.0.0.2 now, as the address format names: " + runs3},
        {"one port of the range", 1, false,
         "Get port error listen tcp 127.0.0.1:" + std::to_string(first) + ": Address already in use; held by HOLDER",
         "Port " + std::to_string(first) + " is free again; it is held for the next forward"},
        {"one forward a move left waiting", 1, true,
         "Get port error on port " + std::to_string(first) + ": held by HOLDER",
         "Port " + std::to_string(first) + " is at 127.0.0.2:" + std::to_string(first) +
             " now, as the address format names"},
    };
    auto& registry = Registry::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endPortRetryForTesting();
        registry.resetForTesting();
        if (c.forwards) {
            ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, ":%d")));
            for (int i = 0; i < c.count; ++i) {
                const auto& proxy = testbed.proxyOnUpstream(static_cast<size_t>(i));
                ASSERT_EQ(test::wireTextOf(runBlocking(SyncCreateLocalProxy(first + i, proxy.id, "VN", ""))), "");
            }
        }
        test::NamedPortHolder holder(first, c.count, true, test::kNobody, c.forwards ? "127.0.0.2" : "127.0.0.1");
        ASSERT_TRUE(holder.holding());
        const std::string holderName = std::string(test::NamedPortHolder::kName) + " (pid " +
                                       std::to_string(holder.pid()) + ") of another account (nobody)";
        clearLogged();
        const char* format = c.forwards ? "127.0.0.2:%d" : ":%d";
        EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, format)));
        waitForUnheldPortsToldForTesting();
        const std::string change = std::regex_replace(c.change, std::regex("HOLDER"), holderName);
        EXPECT_TRUE(wasLogged(log::Stream::Log, change)) << testing::PrintToString(loggedTo(log::Stream::Log));
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(registry.isWaiting(first + i), c.forwards) << first + i;

        clearLogged();
        holder.end();
        const auto back = [&] {
            for (int i = 0; i < c.count; ++i) {
                if (c.forwards ? !registry.IsInstanceRunning(first + i) : !registry.holds(first + i)) return false;
            }
            return wasLogged(log::Stream::Log, c.freed);
        };
        EXPECT_TRUE(test::eventually(back)) << testing::PrintToString(loggedTo(log::Stream::Log));
        // A few ticks more say nothing of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> said;
        for (const auto& line : loggedTo(log::Stream::Log)) {
            for (int i = 0; i < c.count; ++i) {
                if (line.find(std::to_string(first + i)) != std::string::npos) {
                    said.push_back(line);
                    break;
                }
            }
        }
        EXPECT_EQ(said, std::vector<std::string>{c.freed});
        if (c.forwards) {
            asio::io_context io;
            EXPECT_TRUE(test::socks5Connect(io, static_cast<uint16_t>(first), testbed::names::Echo, 7, {}, "127.0.0.2"));
        }
    }
}

}  // namespace
}  // namespace zantaro::core
