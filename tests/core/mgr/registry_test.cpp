// The registry's ports: held, forwarded, killed, probed and tested.
#include "mgr/registry.h"

#include "listen_address.h"
#include "mgr/forwards.h"
#include "support/core_async.h"
#include "support/forward_fixture.h"
#include "support/loopback.h"
#include "support/socks5_udp_client.h"
#include "support/wire_text.h"

#include <future>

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

// Whether a forward's listener could take the port now.
bool aListenerCouldTake(int64_t port) {
    auto listener = openListener(formatListenAddress("127.0.0.1:%d", port));
    if (listener) runBlocking(closeListener(listener.value()));
    return static_cast<bool>(listener);
}

TEST_F(RegistryTest, CheckFreePortCallsAPortUsableExactlyWhenAListenerCouldTakeIt) {
    Registry::instance().resetForTesting();
    Settings::instance().setPortRange({start, kPortCount, "127.0.0.1:%d"});
    for (const bool reuse : {true, false}) {
        const int64_t port = reuse ? start : start + 1;
        leaveTimeWait(port, reuse);
        const bool takeable = aListenerCouldTake(port);
        EXPECT_EQ(takeable, reuse) << "reuse " << reuse;  // how Linux treats TIME-WAIT
        EXPECT_EQ(CheckFreePort(port), takeable ? 1 : 0) << "reuse " << reuse;
    }
    ASSERT_NO_FATAL_FAILURE(forward(start));  // what the check promised
    EXPECT_EQ(IsIntanceRuning(start), 1);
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
        if (debug) ::setenv("ZANTARO_DEBUG_LOG", "1", 1);
        ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, host + ":%d")));
        ::unsetenv("ZANTARO_DEBUG_LOG");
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

TEST_F(RegistryTest, AnUnchangedRangeIsSkippedUntilTheEnvironmentIsProbed) {
    const auto range = Settings::instance().portRange();
    runBlocking(Registry::instance().ChangeSetting(range.startPort, range.portCount, range.addressFormat));
    EXPECT_TRUE(wasLogged(log::Stream::Log, "set setting cancel by not change"));
    EXPECT_EQ(TestEnv(), 1);
    EXPECT_EQ(loggedTo(log::Stream::Log).back(), "Ports " + std::to_string(range.startPort) + "-" +
                                                     std::to_string(range.startPort + kPortCount - 1) +
                                                     " at 127.0.0.1:<port>");
}

TEST_F(RegistryTest, APortThatCannotBeHeldFailsTheRangeChange) {
    Registry::instance().resetForTesting();
    Foreign other(start + 2);
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(start + 2));
    EXPECT_TRUE(Registry::instance().holds(start + 3));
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
