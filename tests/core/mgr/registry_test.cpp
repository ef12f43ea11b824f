// The registry's ports: held, forwarded, killed, probed and tested.
#include "mgr/registry.h"

#include "listen_address.h"
#include "mgr/forwards.h"
#include "mgr/port_hold.h"
#include "mgr/port_owner.h"
#include "mgr/retry_schedule.h"
#include "mgr/unheld_ports.h"
#include "socket_owner.h"
#include "support/close_listeners.h"
#include "support/core_async.h"
#include "support/curl.h"
#include "support/forward_fixture.h"
#include "support/listening_sockets.h"
#include "support/log_lines.h"
#include "support/loopback.h"
#include "support/named_port_holder.h"
#include "support/other_account.h"
#include "support/socks5_udp_client.h"
#include "support/wire_text.h"
#include "utils/debug_lines.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include <sys/resource.h>

namespace zantaro::core {
namespace {

using channel::PacketType;
using test::ForwardFixture;
namespace asio = boost::asio;

class RegistryTest : public ForwardFixture {
protected:
    void forward(int64_t port, size_t upstream = 0, size_t nth = 0) {
        ASSERT_EQ(test::wireTextOf(
                      runBlocking(SyncCreateLocalProxy(port, testbed.proxyOnUpstream(upstream, nth).id, "VN", ""))),
                  "");
    }

    // A saved forward of the data file, waiting for `port` as a restore
    // leaves one whose port it could not have.
    static void keepSavedForwardWaitingAt(int64_t port) {
        ProxyConfig waiting;
        waiting.Index = port;
        waiting.ProxyId = "saved";
        waiting.OriginProxyId = "saved";
        waiting.Address = "127.0.0.1:" + std::to_string(port);
        waiting.BindingType = "sock";
        Registry::instance().keepWaiting(waiting);
    }

    // A program of another kind listening on a port outside the core.
    struct Foreign {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor{io};
        explicit Foreign(int64_t port) {
            acceptor.open(asio::ip::tcp::v4());
            acceptor.bind({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
            acceptor.listen();
        }
    };
};

TEST_F(RegistryTest, CheckFreePortTellsWhichPortsTheCoreCanUse) {
    Registry::instance().resetForTesting();
    Settings::instance().setPortRange({start, kPortCount, "127.0.0.1:%d"});
    Foreign other(start + 1);
    EXPECT_EQ(CheckFreePort(start + 1), 0);  // another program holds it

    EXPECT_EQ(CheckFreePort(start), 1);  // free, inside the range: held from now on
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_EQ(CheckFreePort(start), 1);  // held by the core: yes, without listening again

    const int64_t outside = start + kPortCount;
    EXPECT_EQ(CheckFreePort(outside), 1);  // free, outside the range: not kept
    EXPECT_FALSE(Registry::instance().holds(outside));
}

// Sockets of `nobody` bound on 127.0.0.2 at each port, listening or only
// bound, as another account's programs keep a port from a move to there.
class PortsOfNobody {
public:
    PortsOfNobody(const std::vector<int64_t>& ports, bool listen) {
        const bool started = child_.start(test::kNobody, 1, [&](int out) {
            char outcome = 'y';
            for (const int64_t port : ports) {
                sockaddr_in at{};
                at.sin_family = AF_INET;
                at.sin_port = htons(static_cast<uint16_t>(port));
                at.sin_addr.s_addr = htonl(0x7F000002);
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
                    (listen && ::listen(fd, 8) != 0)) {
                    outcome = 'n';
                }
            }
            if (::write(out, &outcome, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        });
        char outcome = 0;
        holding_ = started && child_.read(&outcome, 1) && outcome == 'y';
    }
    bool holding() const { return holding_; }
    pid_t pid() const { return child_.pid(); }
    void end() { child_.end(); }

private:
    test::ChildOfAccount child_;
    bool holding_ = false;
};

// A port a format change left at its old address, because another account
// has the new one, is not free to forward: the check says so, and the
// busy-port card finds that account's program as the port's holder, until
// the port has moved where the format names it.
TEST_F(RegistryTest, APortLeftAtItsOldAddressIsNotFreeUntilItIsWhereTheFormatNamesIt) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    retryHeldPortsEvery(std::chrono::milliseconds(50));
    auto& registry = Registry::instance();
    const int64_t left = start + 1;
    ASSERT_EQ(CheckFreePort(left), 1);
    PortsOfNobody there({left}, true);
    ASSERT_TRUE(there.holding());

    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.2:%d")));
    EXPECT_TRUE(registry.holds(left)) << "let go at its old address";
    EXPECT_EQ(CheckFreePort(left), 0);
    EXPECT_EQ(GetPIDByPort(left), there.pid());
    EXPECT_EQ(CheckFreePort(start), 1) << "a port that moved";

    there.end();
    EXPECT_TRUE(test::eventually([&] { return CheckFreePort(left) == 1; }));
    EXPECT_EQ(test::ownAddressesOfPorts(left, 1),
              (std::map<int64_t, std::set<std::string>>{{left, test::withLoopbackPair({"127.0.0.2"})}}));
}

// A free of a forward that serves at its old address, the new one being
// another account's, leaves a port that is not free to forward: the
// application, which calls a port it freed free at once, is told to look at
// it again, and the look finds it busy.
TEST_F(RegistryTest, AFreedForwardLeftAtItsOldAddressHasTheApplicationLookAgainAndFindItBusy) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    retryHeldPortsEvery(std::chrono::hours(1));  // it stays where it is
    auto& registry = Registry::instance();
    const int64_t port = start + 1;
    ASSERT_NO_FATAL_FAILURE(forward(port));
    PortsOfNobody there({port}, true);
    ASSERT_TRUE(there.holding());
    // Every address takes the forward's own: it serves on there meanwhile.
    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "0.0.0.0:%d")));
    ASSERT_EQ(IsIntanceRuning(port), 1);

    const std::string said = std::to_string(port);
    const auto toldOfPort = [&](const std::vector<channel::Frame>& packets) {
        return std::count_if(packets.begin(), packets.end(), [&](const channel::Frame& packet) {
            return packet.type == static_cast<uint8_t>(PacketType::PortOnlineUpdate) && packet.payload == said;
        });
    };
    const auto before = toldOfPort(recorder->packets());
    ASSERT_EQ(KillInstance(port), 1);
    EXPECT_TRUE(recorder->waitUntil([&](const auto& packets) { return toldOfPort(packets) > before; }));
    EXPECT_EQ(CheckFreePort(port), 0);
    EXPECT_TRUE(registry.holds(port));
}

// A round of the retry looks at the kernel once for all the ports left at
// their old address, whatever their number, and not at all with none: each
// look is a walk of every socket of the machine.
TEST_F(RegistryTest, ARoundOfMovesLooksAtTheKernelOnceForAllItsPortsAndNotWithNone) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    retryHeldPortsEvery(std::chrono::hours(1));  // the rounds below are the only ones
    auto& registry = Registry::instance();
    RetrySchedule schedule;
    const auto dumpsOfARound = [&] {
        const uint64_t before = net::socketDiagnosticsDumps();
        runBlocking([&]() -> asio::awaitable<void> {
            auto guard = co_await registry.managerLock().lock();
            auto moving = registry.moveLeftBehind(schedule);
            co_await std::move(moving);
        }());
        return net::socketDiagnosticsDumps() - before;
    };
    EXPECT_EQ(dumpsOfARound(), 0u) << "no port left behind";

    // Half the range listened on, half only bound: both keep a move out.
    std::vector<int64_t> listened;
    std::vector<int64_t> bound;
    for (int64_t port = start; port < start + kPortCount; ++port) (port % 2 ? listened : bound).push_back(port);
    PortsOfNobody listening(listened, true);
    PortsOfNobody onlyBound(bound, false);
    ASSERT_TRUE(listening.holding() && onlyBound.holding());
    EXPECT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.2:%d")));
    waitForUnheldPortsToldForTesting();  // its holders' lookup is done
    const auto heldBefore = test::ownAddressesOfPorts(start, kPortCount);

    EXPECT_EQ(dumpsOfARound(), 1u) << "every port of the range is due in the first round";
    for (int round = 2; round <= 6; ++round) EXPECT_LE(dumpsOfARound(), 1u) << "round " << round;
    // The look found every port taken: none was tried.
    EXPECT_EQ(test::ownAddressesOfPorts(start, kPortCount), heldBefore);
    for (int64_t port = start; port < start + kPortCount; ++port) EXPECT_EQ(CheckFreePort(port), 0) << port;
}

// A probe of a port outside the range that a saved forward waits for holds
// the port for that forward, as the forward's retry would: the port stays
// the core's, and no other program gets it meanwhile.
TEST_F(RegistryTest, AProbeOfAPortASavedForwardWaitsForOutsideTheRangeHoldsItForTheForward) {
    retryHeldPortsEvery(std::chrono::hours(1));  // the probe alone holds it
    const int64_t outside = start + kPortCount;
    auto& registry = Registry::instance();
    keepSavedForwardWaitingAt(outside);
    ASSERT_TRUE(registry.isWaiting(outside));
    ASSERT_FALSE(registry.holds(outside));

    EXPECT_EQ(CheckFreePort(outside), 1);
    EXPECT_TRUE(registry.holds(outside));
    EXPECT_EQ(test::bindError(asio::ip::address_v4::loopback(), static_cast<uint16_t>(outside)),
              asio::error::address_in_use);
    EXPECT_TRUE(registry.isWaiting(outside));
}

// A probe that decides about a port the moment a range change lets go of the
// slots finds the new range in force: a port the new range leaves is given
// back, not held behind the change's back.
TEST_F(RegistryTest, AProbeRightAsARangeChangeLetsGoOfTheSlotsIsJudgedByTheNewRange) {
    const int64_t other = test::findFreePortRange(kPortCount);
    ASSERT_NE(other, 0);
    const int64_t left = start + 1;
    auto& registry = Registry::instance();
    registry.resetForTesting();
    {
        // Unheld when the change comes: another program had it until then.
        Foreign busy(left);
        ASSERT_FALSE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    }
    ASSERT_FALSE(registry.holds(left));
    int probed = -1;
    registry.setOnSlotsLetGoForTesting([&] { probed = CheckFreePort(left); });
    const bool changed = runBlocking(registry.ChangeSetting(other, kPortCount, "127.0.0.1:%d"));
    registry.setOnSlotsLetGoForTesting({});
    EXPECT_TRUE(changed);
    EXPECT_EQ(probed, 1);
    EXPECT_FALSE(registry.holds(left));
    EXPECT_FALSE(test::bindError(asio::ip::address_v4::loopback(), static_cast<uint16_t>(left)));
}

// A range of 1,999 ports of which another program holds 1,000: the start
// and a move of the range each look up who holds those ports once, after
// the change, and say the crowd in one line, its holder named whole.
TEST_F(RegistryTest, ARangeBesideAThousandHeldPortsLooksTheirHolderUpOnceAChangeAndSaysThemInOneLine) {
    constexpr int kRange = 1999;
    constexpr int kHeld = 1000;
    const int64_t first = test::findFreePortRange(kRange + 1);
    ASSERT_NE(first, 0);
    const bool otherAccount = test::otherAccountUnavailable().empty();
    test::NamedPortHolder holder(first + 1, kHeld, true,
                                 otherAccount ? std::optional<uid_t>(test::kNobody) : std::nullopt);
    ASSERT_TRUE(holder.holding());
    const std::string crowd = "Get port error on 1000 ports: " + std::to_string(first + 1) + "-" +
                              std::to_string(first + kHeld) + " held by " + test::NamedPortHolder::kName + " (pid " +
                              std::to_string(holder.pid()) + ")" + (otherAccount ? " of another account (nobody)" : "");
    auto& registry = Registry::instance();
    const struct {
        const char* name;
        int64_t start;
    } changes[] = {{"the start", first}, {"a move of the range", first + 1}};
    registry.resetForTesting();
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        clearLogged();
        const uint64_t looked = busyPortLookups();
        EXPECT_FALSE(runBlocking(registry.ChangeSetting(change.start, kRange, "127.0.0.1:%d")));
        waitForUnheldPortsToldForTesting();
        EXPECT_EQ(busyPortLookups() - looked, 1u);
        std::vector<std::string> said;
        for (const auto& line : loggedTo(log::Stream::Log)) {
            if (line.starts_with("Get port error")) said.push_back(line);
        }
        EXPECT_EQ(said, std::vector<std::string>{crowd});
        EXPECT_FALSE(registry.holds(first + 1));
        EXPECT_FALSE(registry.holds(first + kHeld));
        EXPECT_TRUE(registry.holds(first + kHeld + 1));
        EXPECT_TRUE(registry.holds(change.start + kRange - 1));
    }
}

// Who holds the ports a change could not have is learnt after the change,
// off the manager lock: while that look is still under way the change has
// answered and the next one runs.
TEST_F(RegistryTest, AChangeBesideHeldPortsAnswersWhileTheirHolderIsStillLookedUp) {
    constexpr int kRange = 8;
    const int64_t first = test::findFreePortRange(kRange * 2);
    ASSERT_NE(first, 0);
    test::NamedPortHolder holder(first + 1, 2, true, std::nullopt);
    ASSERT_TRUE(holder.holding());
    std::promise<void> lookMayGoOn;
    std::shared_future<void> released = lookMayGoOn.get_future().share();
    std::atomic<int> looking{0};
    setOnBusyPortLookupForTesting([&, released] {
        looking.fetch_add(1);
        released.wait();
    });
    auto& registry = Registry::instance();
    registry.resetForTesting();
    auto changing = std::async(std::launch::async, [&] {
        return runBlocking(registry.ChangeSetting(first, kRange, "127.0.0.1:%d"));
    });
    auto movingOn = std::async(std::launch::async, [&] {
        EXPECT_TRUE(test::eventually([&] { return looking.load() > 0; }));
        return runBlocking(registry.ChangeSetting(first + kRange, kRange, "127.0.0.1:%d"));
    });
    const bool answered = changing.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                          movingOn.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const bool lookStillGoing = looking.load() > 0;
    lookMayGoOn.set_value();
    EXPECT_TRUE(lookStillGoing) << "the holder was not looked up";
    EXPECT_TRUE(answered) << "a change waited for the look-up of its held ports' holder";
    EXPECT_FALSE(changing.get());
    EXPECT_TRUE(movingOn.get());
    waitForUnheldPortsToldForTesting();
    setOnBusyPortLookupForTesting(nullptr);
    EXPECT_TRUE(registry.holds(first + kRange));
}

// What an outgoing connection of another program leaves on its local port
// once it has closed first: a socket in TIME-WAIT, with or without address
// reuse as that program asked.
void leaveTimeWait(int64_t port, bool reuse) {
    asio::io_context io;
    asio::ip::tcp::acceptor server(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(io);
    client.open(asio::ip::tcp::v4());
    client.set_option(asio::socket_base::reuse_address(reuse));
    client.bind({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
    client.connect(server.local_endpoint());
    asio::ip::tcp::socket accepted = server.accept();
    client.close();  // the active close: the TIME-WAIT stays on this side
    test::peerClosed(accepted, std::chrono::seconds(2));
}

// Whether a forward's listeners could take the port now.
bool aListenerCouldTake(int64_t port) {
    auto listener = openListeners(formatListenAddress("127.0.0.1:%d", port));
    if (listener) test::closeListeners(listener.value());
    return static_cast<bool>(listener);
}

TEST_F(RegistryTest, CheckFreePortCallsAPortUsableExactlyWhenAListenerCouldTakeIt) {
    Registry::instance().resetForTesting();
    Settings::instance().setPortRange({start, kPortCount, "127.0.0.1:%d"});
    // Another program's connection winding down on the port keeps it from
    // being the core's alone until it has ended, whether that program asked
    // for address reuse or not: a bind that passed it would let any
    // account's socket asking for reuse bind beside the core's.
    for (const bool reuse : {true, false}) {
        const int64_t port = reuse ? start : start + 1;
        leaveTimeWait(port, reuse);
        const bool takeable = aListenerCouldTake(port);
        EXPECT_FALSE(takeable) << "reuse " << reuse;
        EXPECT_EQ(CheckFreePort(port), takeable ? 1 : 0) << "reuse " << reuse;
    }
    // What the check promised: a free port of the range is taken.
    const int64_t free = start + 2;
    EXPECT_EQ(CheckFreePort(free), 1);
    ASSERT_NO_FATAL_FAILURE(forward(free));
    EXPECT_EQ(IsIntanceRuning(free), 1);
}

TEST_F(RegistryTest, KillingAForwardKeepsThePortHeld) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    ASSERT_EQ(savedRecords().size(), 1u);
    EXPECT_EQ(KillInstance(start), 1);
    EXPECT_EQ(IsIntanceRuning(start), 0);
    EXPECT_FALSE(Registry::instance().record(start));
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(savedRecords().empty());
    EXPECT_EQ(KillInstance(start), 1);  // nothing left to kill

    char* list = GetListForward();
    EXPECT_STREQ(list, "null");
    std::free(list);
}

// The window's Free All: one call ends the forward on every port it names
// (a number below the range's start is an index into it, as for
// KillInstance), keeps the range's ports held, and writes the data file once
// as the last has ended. A call whose list cannot be read ends nothing.
TEST_F(RegistryTest, KillInstancesEndsEveryPortNamedAndWritesTheDataFileOnce) {
    for (int64_t port = start; port < start + 3; ++port) ASSERT_NO_FATAL_FAILURE(forward(port, 0, port - start));
    ASSERT_EQ(savedRecords().size(), 3u);
    const std::vector<int64_t> ports{0, start + 1};
    EXPECT_EQ(KillInstances(nullptr, 2), 0);
    EXPECT_EQ(KillInstances(ports.data(), -1), 0);
    EXPECT_EQ(Registry::instance().GetConfigs().size(), 3u);

    const uint64_t writes = DataFile::instance().writesForTesting();
    EXPECT_EQ(KillInstances(ports.data(), static_cast<int64_t>(ports.size())), 1);
    EXPECT_EQ(IsIntanceRuning(start), 0);
    EXPECT_EQ(IsIntanceRuning(start + 1), 0);
    EXPECT_EQ(IsIntanceRuning(start + 2), 1);
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(Registry::instance().holds(start + 1));
    const auto saved = savedRecords();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Index, start + 2);
    EXPECT_EQ(DataFile::instance().writesForTesting(), writes + 1);
}

// The range moved above a running forward: the calls that act on a forward
// reach it by its own port, which is no index into the new range.
TEST_F(RegistryTest, AForwardTheRangeLeftBelowItIsReachedByItsOwnPort) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const int64_t moved = start + kPortCount;
    const std::string format = "127.0.0.1:%d";
    ASSERT_EQ(SetSetting(moved, kPortCount, format.data(), static_cast<int64_t>(format.size()), "sock", "sock"), 1);
    EXPECT_EQ(IsIntanceRuning(start), 1);
    EXPECT_EQ(IsIntanceRuning(0), 0);  // index 0: the new range's first port
    EXPECT_EQ(TestHost(start), 1);
    EXPECT_EQ(KillInstance(start), 1);
    EXPECT_EQ(IsIntanceRuning(start), 0);
    EXPECT_FALSE(Registry::instance().record(start));
}

// A new address format moves the forward's listener, and with it every
// session it served: a UDP association too, whether a datagram has opened its
// tunnel yet or not. Its relay socket would otherwise stay bound on the old
// address, and its TCP connection open, relaying nothing.
TEST_F(RegistryTest, AMoveToAnotherAddressEndsTheUdpAssociationsOnTheOldOne) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const auto setFormat = [this](const std::string& format) {
        return runBlocking(Registry::instance().ChangeSetting(start, kPortCount, format));
    };
    const struct {
        const char* name;
        bool datagramFirst;
    } cases[] = {{"before its first datagram", false}, {"after a datagram", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setFormat("127.0.0.1:%d"));
        asio::io_context io;
        auto client = test::socks5Associate(io, static_cast<uint16_t>(start));
        ASSERT_TRUE(client);
        if (c.datagramFirst) {
            const std::string datagram = test::udpToName(testbed::names::UdpEcho, 7, "ping");
            client->socket.send_to(asio::buffer(datagram), client->relay);
            ASSERT_EQ(test::receive(client->socket).value_or(""), datagram);
        }

        ASSERT_TRUE(setFormat("127.0.0.2:%d"));
        EXPECT_EQ(Registry::instance().record(start)->Address, "127.0.0.2:" + std::to_string(start));
        EXPECT_TRUE(test::peerClosed(client->control, std::chrono::seconds(3))) << "the TCP connection stayed open";
        // The relay's address can be had again once its socket is closed.
        EXPECT_TRUE(test::eventually([&] {
            boost::system::error_code error;
            asio::ip::udp::socket probe(io);
            probe.open(asio::ip::udp::v4(), error);
            probe.bind(client->relay, error);
            return !error;
        })) << "the relay socket stayed bound on " << client->relay;
    }
}

// A new address format moves every forward: one line says so with the
// count; the debug log adds a line per port.
TEST_F(RegistryTest, AMoveIsOneLineAndItsPortsAreForTheDebugLog) {
    ASSERT_NO_FATAL_FAILURE(forward(start, 0, 0));
    ASSERT_NO_FATAL_FAILURE(forward(start + 1, 0, 1));
    const std::string range = std::to_string(start) + "-" + std::to_string(start + kPortCount - 1);
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug log" : "plain");
        const std::string host = debug ? "127.0.0.1" : "127.0.0.2";
        clearLogged();
        log::setDebugLinesWanted(debug);
        ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, host + ":%d")));
        log::setDebugLinesWanted(false);
        const auto lines = loggedTo(log::Stream::Log);
        const std::string said = "Ports " + range + " at " + host + ":<port>; 2 forwards moved there";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1);
        for (int64_t port : {start, start + 1}) {
            const std::string moved = "Port " + std::to_string(port) + " moved to " + host + ":" + std::to_string(port);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), moved), debug ? 1 : 0) << moved;
        }
        // Plain, the one line is all.
        EXPECT_TRUE(debug || lines.size() == 1u) << testing::PrintToString(lines);
    }
}

TEST_F(RegistryTest, ReplacingAForwardWaitsForTheOldOneToLetGo) {
    ASSERT_NO_FATAL_FAILURE(forward(start, 0, 0));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(forward(start, 0, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - before, Timeouts::current().replaceWait);
    EXPECT_EQ(Registry::instance().record(start)->ProxyId, testbed.proxyOnUpstream(0, 1).id);
}

TEST_F(RegistryTest, ChangingTheRangeReleasesOldHoldsButKeepsRunningForwards) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const int64_t other = test::findFreePortRange(3);
    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(other, 3, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(start + 1));         // released
    EXPECT_TRUE(Registry::instance().holds(other + 2));          // the new range
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));  // the forward outside goes on
    EXPECT_EQ(Registry::instance().GetConfigs().size(), 1u);
    DataFile::instance().WriteDataFile();
    ASSERT_EQ(savedRecords().size(), 1u);  // and stays saved for the next start
    EXPECT_EQ(savedRecords()[0].Index, start);
}

// A forward's end that overlaps a move of the range or a change of the
// address format, by a few milliseconds either way and however the two
// interleave, leaves its port as the change has it: not bound by the core
// once the range has left it, held at the new address only once the format
// changed. Whether the port stays held is decided once its sockets are
// kept, against the range and format in force then.
TEST_F(RegistryTest, AFreeBesideAChangeOfTheRangeOrFormatLeavesThePortAsTheChangeHasIt) {
    retryHeldPortsEvery(std::chrono::milliseconds(50));
    const int64_t other = test::findFreePortRange(kPortCount);
    ASSERT_NE(other, 0);
    const int64_t freed = start + 1;
    const auto after = [](std::chrono::milliseconds pause, asio::awaitable<bool> task) -> asio::awaitable<bool> {
        co_await test::sleepFor(pause);
        co_return co_await std::move(task);
    };
    const struct {
        const char* name;
        int64_t first;
        const char* format;
        std::set<std::string> heldAt;
    } changes[] = {
        {"the range moves away", other, "127.0.0.1:%d", {}},
        // With the loopback pair 127.0.0.2 leaves to others.
        {"the format changes", start, "127.0.0.2:%d", test::withLoopbackPair({"127.0.0.2"})},
    };
    auto& registry = Registry::instance();
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        for (int round = 0; round < 24 && !HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
            ASSERT_NO_FATAL_FAILURE(forward(freed));
            // The free first, the change first, or both at once.
            const std::chrono::milliseconds killPause{round % 3};
            const std::chrono::milliseconds changePause{round / 3 % 3};
            auto killing = test::startOn(test::newStrand(), after(killPause, registry.KillInstance(freed)));
            auto changing = test::startOn(
                test::newStrand(), after(changePause, registry.ChangeSetting(change.first, kPortCount, change.format)));
            killing.get();
            // It may answer false where the kill still had the port's sockets:
            // such a port is tried again.
            changing.get();
            std::set<std::string> heldAt;
            EXPECT_TRUE(test::eventually([&] {
                const auto held = test::ownAddressesOfPorts(freed, 1);
                heldAt = held.empty() ? std::set<std::string>{} : held.begin()->second;
                return heldAt == change.heldAt;
            })) << "the core has " << freed << " at " << testing::PrintToString(heldAt);
        }
    }
}

// A forward replaced by one that cannot start leaves its port as the range
// has it: held when the port is in the range, given back when the range had
// left it.
TEST_F(RegistryTest, AReplacementThatCannotStartLeavesThePortAsTheRangeHasIt) {
    const int64_t other = test::findFreePortRange(3);
    ASSERT_NE(other, 0);
    const struct {
        const char* name;
        bool inRange;
    } cases[] = {{"in the range", true}, {"left by the range", false}};
    auto& registry = Registry::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        ASSERT_NO_FATAL_FAILURE(forward(start));
        if (!c.inRange) {
            ASSERT_TRUE(runBlocking(registry.ChangeSetting(other, 3, "127.0.0.1:%d")));
        }
        // An upstream address that does not parse: the new forward cannot be made.
        auto replaced = runBlocking(
            registry.CreateInstance(start, "://", "u", "p", "127.0.0.1:" + std::to_string(start), "sock", {}));
        ASSERT_FALSE(replaced);
        EXPECT_FALSE(registry.IsInstanceRunning(start));
        EXPECT_EQ(registry.holds(start), c.inRange);
        EXPECT_EQ(test::bindError(asio::ip::address_v4::loopback(), static_cast<uint16_t>(start)) ==
                      asio::error::address_in_use,
                  c.inRange);
    }
}

// A saved forward that waits with its port held keeps that port through a
// move of the range that leaves it, at the address the format names.
TEST_F(RegistryTest, AWaitingForwardKeepsItsHeldPortThroughARangeMove) {
    const int64_t other = test::findFreePortRange(3);
    ASSERT_NE(other, 0);
    const int64_t port = start + 1;
    const struct {
        const char* format;
        const char* host;
    } cases[] = {{"127.0.0.1:%d", "127.0.0.1"}, {"127.0.0.2:%d", "127.0.0.2"}};
    auto& registry = Registry::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(runBlocking(registry.ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
        ASSERT_TRUE(registry.holds(port));
        // Its upstream cannot be reached by any name: it waits on, its port held.
        keepSavedForwardWaitingAt(port);
        ASSERT_TRUE(registry.isWaiting(port));

        ASSERT_TRUE(runBlocking(registry.ChangeSetting(other, 3, c.format)));
        EXPECT_TRUE(registry.isWaiting(port));
        EXPECT_TRUE(registry.holds(port));
        const auto own = test::ownTcpListeners();
        EXPECT_NE(std::find(own.begin(), own.end(),
                            asio::ip::tcp::endpoint(asio::ip::make_address(c.host), static_cast<uint16_t>(port))),
                  own.end());
        ASSERT_TRUE(runBlocking(registry.KillInstance(port)));  // the user ends it
        EXPECT_FALSE(registry.holds(port));
    }
}

// A forward left outside the range when the range moved is not held once it
// ends: the port goes back to the system for other programs, as a probe of
// such a port leaves it.
TEST_F(RegistryTest, AFreedPortOutsideTheRangeIsNotHeldAgain) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const int64_t other = test::findFreePortRange(3);
    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(other, 3, "127.0.0.1:%d")));
    // The registry's own kill: the export would read a port below the new
    // range's start as an index into it.
    EXPECT_TRUE(runBlocking(Registry::instance().KillInstance(start)));
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start));
    EXPECT_FALSE(Registry::instance().holds(start));
    Foreign program(start);  // another program takes it
    EXPECT_FALSE(test::connectionRefused(static_cast<uint16_t>(start)));
}

// The sockets of this process bound on `port`, each known by its inode.
std::set<std::string> ownSocketsOn(int64_t port) {
    std::set<std::string> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (!target.starts_with("socket:")) continue;
        sockaddr_storage own{};
        socklen_t length = sizeof own;
        const int fd = std::atoi(entry.path().filename().c_str());
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) continue;
        const uint16_t bound = own.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in&>(own).sin_port)
                               : own.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(own).sin6_port)
                                                           : 0;
        if (bound == port) sockets.insert(target);
    }
    return sockets;
}

// The range is held once: an unchanged range is skipped, and the
// environment's probe finds it held as it was, its very sockets, without
// saying the range or its busy ports again.
TEST_F(RegistryTest, AnUnchangedRangeIsHeldOnceWhateverProbesIt) {
    Registry::instance().resetForTesting();
    Foreign busy(start + 3);
    clearLogged();
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    const auto held = ownSocketsOn(start);
    ASSERT_FALSE(held.empty());
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_TRUE(wasLogged(log::Stream::Log, "Nothing changes: ports " + std::to_string(start) + "-" +
                                                std::to_string(start + kPortCount - 1) +
                                                " at 127.0.0.1:<port> are the range in force"));
    EXPECT_EQ(TestEnv(), 1);
    waitForUnheldPortsToldForTesting();
    size_t rangeLines = 0;
    size_t busyLines = 0;
    for (const auto& line : loggedTo(log::Stream::Log)) {
        rangeLines += line.starts_with("Ports ");
        busyLines += line.starts_with("Get port error");
    }
    EXPECT_EQ(rangeLines, 1u);
    EXPECT_EQ(busyLines, 1u);
    EXPECT_EQ(ownSocketsOn(start), held);
}

TEST_F(RegistryTest, APortThatCannotBeHeldFailsTheRangeChange) {
    Registry::instance().resetForTesting();
    Foreign other(start + 2);
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(start + 2));
    EXPECT_TRUE(Registry::instance().holds(start + 3));
}

// The descriptors a range needs count every socket of its ports: the
// loopback pair beside an address that covers no loopback too, so a range
// the process could not hold there is refused before any port is touched.
TEST_F(RegistryTest, TheDescriptorsARangeNeedsCountTheLoopbackPairBesideAnAddressCoveringNoLoopback) {
    const uint64_t v6 = test::hasIpv6Loopback() ? 1 : 0;
    const struct {
        const char* format;
        uint64_t perPort;
    } cases[] = {
        {"127.0.0.1:%d", 1 + v6},
        {"127.0.0.2:%d", 2 + v6},
        {"192.0.2.7:%d", 2 + v6},
        {"0.0.0.0:%d", 1 + v6},
        {"[::]:%d", 1},
    };
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Registry::instance().resetForTesting();  // nothing held: every socket is new
        std::string why;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const bool held = runBlocking(Registry::instance().ChangeSetting(start, 1999, c.format, &why));
        ::setrlimit(RLIMIT_NOFILE, &original);
        ASSERT_FALSE(held);
        EXPECT_EQ(why.rfind("A range of 1999 ports needs " + std::to_string(1999 * c.perPort) + " more open files", 0),
                  0u)
            << why;
    }
}

TEST_F(RegistryTest, TestHostRecordsTheUpstreamsAnswer) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    EXPECT_EQ(TestHost(0), 1);
    EXPECT_TRUE(Registry::instance().record(start)->IsOnline);

    testbed.faults().addConnectRule({.host = "www.google.com", .rep = 0x01});
    Settings::instance().refreshCountLimit = 0;  // nothing may replace it meanwhile
    EXPECT_EQ(TestHost(0), 0);
    EXPECT_FALSE(Registry::instance().record(start)->IsOnline);
    EXPECT_EQ(TestHost(start + 5), 0);  // no instance there
}

TEST_F(RegistryTest, AForwardListRequestFromTheApplicationIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    ASSERT_TRUE(recorder->waitFor(PacketType::Update));  // the forward's own record
    recorder->clear();
    Registry::instance().OnPacketTCP(static_cast<uint8_t>(PacketType::Auth), "");
    Registry::instance().OnPacketTCP(static_cast<uint8_t>(PacketType::Update), "");
    ASSERT_TRUE(recorder->waitFor(PacketType::Update));
    const auto list = nlohmann::json::parse(recorder->payloadsOf(PacketType::Update).at(0));
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(recorder->packets().size(), 1u);
}

TEST_F(RegistryTest, StopAllEndsEveryForwardAndLeavesThePortsHeld) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    ASSERT_NO_FATAL_FAILURE(forward(start + 1, 1));
    StopAll();
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(Registry::instance().holds(start + 1));
    EXPECT_TRUE(savedRecords().empty());
}

// A sign-in right after a sign-out restores at once: StopAll returns only
// once the data file it empties is written, and no write of its own comes
// after (one would empty a file the application puts back meanwhile).
TEST_F(RegistryTest, StopAllReturnsWithTheDataFileEmptied) {
    auto& settings = Settings::instance();
    for (int round = 0; round < 5; ++round) {
        ASSERT_NO_FATAL_FAILURE(forward(start));
        ASSERT_NO_FATAL_FAILURE(forward(start + 1, 1));
        ASSERT_EQ(savedRecords().size(), 2u);
        StopAll();
        const auto onDisk = loadDataFile(settings.dataFilePath.get(), settings.dataFileKey.get());
        ASSERT_TRUE(onDisk);
        EXPECT_TRUE(onDisk->empty()) << "round " << round;

        const std::string kept = test::TempDir::read(settings.dataFilePath.get() + ".back");
        test::TempDir::write(settings.dataFilePath.get(), kept);
        DataFile::instance().waitForWrites();
        EXPECT_EQ(savedRecords().size(), 2u) << "a late write emptied the file put back, round " << round;
        std::filesystem::remove(settings.dataFilePath.get());
    }
}

TEST_F(RegistryTest, AfterSafeExitKillsGoOnButTheDataFileStays) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const auto saved = savedRecords();
    SafeExit();
    EXPECT_EQ(KillInstance(start), 1);
    EXPECT_EQ(savedRecords(), saved);
    DataFile::instance().resetForTesting();
}

TEST_F(RegistryTest, ALoopbackFormatListensOnLoopbackOnly) {
    ASSERT_NO_FATAL_FAILURE(forward(start));
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    // Any address of the machine other than loopback is refused.
    for (const auto& address : {"127.0.0.1", "127.0.0.2"}) {
        socket.connect({asio::ip::make_address(address), static_cast<uint16_t>(start)}, error);
        socket.close();
        EXPECT_EQ(!error, std::string(address) == "127.0.0.1") << address;
    }
}

TEST_F(RegistryTest, AHeldPortRefusesClientsAtOnceAndStaysTheCores) {
    // Held by the range, after a kill, and after a probe.
    ASSERT_TRUE(Registry::instance().holds(start + 1));
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start + 1)));

    // No client connects to this first forward: a connection still closing
    // when the kill holds the port makes the hold fall back to address reuse,
    // and then a program asking for reuse could share the port.
    ASSERT_NO_FATAL_FAILURE(forward(start));
    EXPECT_EQ(IsIntanceRuning(start), 1);
    ASSERT_EQ(KillInstance(start), 1);
    ASSERT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start)));

    // No other program gets the held port, not even one that asks for reuse.
    asio::io_context io;
    asio::ip::tcp::acceptor other(io);
    other.open(asio::ip::tcp::v4());
    other.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    boost::system::error_code error;
    other.bind({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(start)}, error);
    if (!error) other.listen(asio::socket_base::max_listen_connections, error);
    EXPECT_EQ(error, asio::error::address_in_use);

    ASSERT_NO_FATAL_FAILURE(forward(start));  // and the next forward takes it
    EXPECT_FALSE(test::connectionRefused(static_cast<uint16_t>(start)));
}

TEST_F(RegistryTest, AProxyForwardedAgainElsewhereLeavesItsOldPortRefusing) {
    ASSERT_NO_FATAL_FAILURE(forward(start, 0));
    ASSERT_NO_FATAL_FAILURE(forward(start + 2, 0));  // the same proxy
    EXPECT_FALSE(Registry::instance().IsInstanceRunning(start));
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(start)));
    EXPECT_FALSE(test::connectionRefused(static_cast<uint16_t>(start + 2)));
}

TEST_F(RegistryTest, ALongPortTestRecordsItsOutcomeOnlyForTheInstanceItTested) {
    ASSERT_NO_FATAL_FAILURE(forward(start, 0));
    const uint64_t before = testbed.counters().connectRequests;
    testbed.faults().addConnectRule(
        {.host = testbed::names::ConnectivityTest, .times = 1, .delay = std::chrono::seconds(3), .rep = 5});
    auto testing = std::async(std::launch::async, [this] { return TestHost(start); });
    ASSERT_TRUE(test::eventually([&] { return testbed.counters().connectRequests > before; }));

    ASSERT_EQ(KillInstance(start), 1);
    ASSERT_NO_FATAL_FAILURE(forward(start, 1));
    EXPECT_EQ(testing.get(), 0);
    EXPECT_TRUE(Registry::instance().record(start)->IsOnline);  // the new forward's state stands
}

// --- a port's loopback twin ------------------------------------------------------------

// Clients that name the proxy `localhost` try ::1 first (browsers, curl, any
// program whose hosts file names both): a forwarded port, and a port held for
// the next forward, hold ::1 as well as 127.0.0.1, so that no other account
// answers there and reads the user's traffic and proxy login. What comes in
// at ::1 is served, judged and logged as at 127.0.0.1.
TEST_F(RegistryTest, AForwardAndAHeldPortHoldIpv6LoopbackTooSoLocalhostReachesTheUsersPort) {
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1: localhost is 127.0.0.1 alone here";
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const auto v6Loopback = asio::ip::address(asio::ip::address_v6::loopback());
    const auto forwarded = static_cast<uint16_t>(start);
    const auto held = static_cast<uint16_t>(start + 1);
    for (const uint16_t port : {forwarded, held}) {
        EXPECT_EQ(test::bindError(v6Loopback, port), asio::error::address_in_use) << "[::1]:" << port;
    }
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) {
        std::printf("another account's listener not tried: %s\n", why.c_str());
    } else {
        test::ListenerOfNobody squatter(v6Loopback, forwarded);
        EXPECT_FALSE(squatter.listening()) << "another account listens at [::1]:" << forwarded;
    }
    // The held port turns a client at ::1 away at once, as at 127.0.0.1.
    asio::io_context io;
    asio::ip::tcp::socket refused(io);
    boost::system::error_code error;
    refused.connect({v6Loopback, held}, error);
    EXPECT_EQ(error, asio::error::connection_refused);

    // The tests' client names localhost, lands on ::1 and its bytes flow;
    // the connection has its id and its close line.
    auto session = test::socks5Connect(io, forwarded, testbed::names::Echo, 7, {}, "localhost");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->socket.remote_endpoint().address(), v6Loopback);
    test::writeAll(session->socket, "ping");
    EXPECT_EQ(test::readExactly(session->socket, 4), "ping");
    const std::string closing = "conn [::1]:" + std::to_string(session->socket.local_endpoint().port()) + " closed: ";
    session->socket.close();
    EXPECT_TRUE(test::eventually([&] {
        const auto lines = loggedTo(log::Stream::Log);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            const auto split = test::splitLogLine(line);
            return !split.connection.empty() && split.text.starts_with(closing);
        });
    })) << "no close line starting " << closing;
    // curl by name, through each engine.
    const std::string proxy = "localhost:" + std::to_string(forwarded);
    EXPECT_EQ(test::runCurl("--socks5-hostname " + proxy + " http://http.testbed/").output, testbed::HttpRootBody);
    EXPECT_EQ(test::runCurl("-x http://" + proxy + " http://http.testbed/").output, testbed::HttpRootBody);

    // The proxy login is asked for at ::1 too.
    Settings::instance().setLocalAuth({true, "alice", "Secret"});
    auto anonymous = test::connectTo(io, forwarded, "::1");
    EXPECT_FALSE(test::socks5Greet(anonymous));
    EXPECT_TRUE(test::socks5Connect(io, forwarded, testbed::names::Echo, 7, std::pair{"alice", "Secret"}, "::1"));

    // Ended, the forward's port stays the core's on both.
    ASSERT_EQ(KillInstance(start), 1);
    const auto own = test::ownTcpListeners();
    for (const auto& address : {asio::ip::address(asio::ip::address_v4::loopback()), v6Loopback}) {
        EXPECT_NE(std::find(own.begin(), own.end(), asio::ip::tcp::endpoint(address, forwarded)), own.end())
            << address << " let go";
    }
}

// The twin follows the address format, as every listener does: on an address
// that covers no loopback the two stay as the port's loopback pair, bound
// beside it, and back on loopback every port listens on both again.
TEST_F(RegistryTest, AnAddressFormatChangeMovesEachPortsTwinWithIt) {
    if (!test::hasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1";
    ASSERT_NO_FATAL_FAILURE(forward(start));
    const struct {
        const char* format;
        std::set<std::string> addresses;
    } formats[] = {
        {"127.0.0.2:%d", {"127.0.0.1", "127.0.0.2", "::1"}},
        {"127.0.0.1:%d", {"127.0.0.1", "::1"}},
        {"[::1]:%d", {"127.0.0.1", "::1"}},
        {":%d", {"127.0.0.1", "::1"}},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.format);
        ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, format.format)));
        const auto held = test::ownAddressesOfPorts(start, kPortCount);
        EXPECT_EQ(held.size(), static_cast<size_t>(kPortCount));
        for (const auto& [port, addresses] : held) EXPECT_EQ(addresses, format.addresses) << port;
        ASSERT_TRUE(Registry::instance().IsInstanceRunning(start));
    }
    asio::io_context io;
    EXPECT_TRUE(test::socks5Connect(io, static_cast<uint16_t>(start), testbed::names::Echo, 7, {}, "localhost"));
}

TEST_F(RegistryTest, NumbersOutsideTheTcpPortsBindNothing) {
    auto created = runBlocking(Registry::instance().CreateInstance(
        0, "socks5://" + testbed.upstream(0).address(), "u", "p", "127.0.0.1:0", "sock", {}));
    EXPECT_EQ(test::wireTextOf(created), "bind_port_error@invalid port 0");
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());

    // A count that would walk past port 65535 under the manager lock ends.
    auto listed = runBlocking(CreateListLocal("k", {}, INT64_MAX, 0));
    EXPECT_TRUE(listed.error.empty()) << listed.error;
    EXPECT_LE(listed.endpoints.size(), static_cast<size_t>(kPortCount));
    auto high = runBlocking(CreateListLocalTodayIndex(0, "k", {}, INT64_MAX, 65535, 2));
    EXPECT_LE(high.endpoints.size(), 1u);
}

}  // namespace
}  // namespace zantaro::core
