// The registry's ports: held, forwarded, killed, probed and tested.
#include "mgr/registry.h"

#include "mgr/forwards.h"
#include "support/forward_fixture.h"

namespace zantaro::core {
namespace {

using channel::PacketType;
using test::ForwardFixture;
namespace asio = boost::asio;

class RegistryTest : public ForwardFixture {
protected:
    void forward(int64_t port, size_t upstream = 0, size_t nth = 0) {
        ASSERT_EQ(runBlocking(SyncCreateLocalProxy(port, testbed.proxyOnUpstream(upstream, nth).id, "VN", "")), "");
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

TEST_F(RegistryTest, KillingAForwardKeepsThePortHeld) {
    forward(start);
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

TEST_F(RegistryTest, ReplacingAForwardWaitsForTheOldOneToLetGo) {
    forward(start, 0, 0);
    const auto before = std::chrono::steady_clock::now();
    forward(start, 0, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - before, Timeouts::current().replaceWait);
    EXPECT_EQ(Registry::instance().record(start)->ProxyId, testbed.proxyOnUpstream(0, 1).id);
}

TEST_F(RegistryTest, ChangingTheRangeReleasesOldHoldsButKeepsRunningForwards) {
    forward(start);
    const int64_t other = test::findFreePortRange(3);
    ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(other, 3, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(start + 1));         // released
    EXPECT_TRUE(Registry::instance().holds(other + 2));          // the new range
    EXPECT_TRUE(Registry::instance().IsInstanceRunning(start));  // the forward outside goes on
    EXPECT_EQ(Registry::instance().GetConfigs().size(), 1u);
    DataFile::instance().WriteDataFile();
    EXPECT_TRUE(savedRecords().empty());  // but the next write keeps only the range
}

TEST_F(RegistryTest, AnUnchangedRangeIsSkippedUntilTheEnvironmentIsProbed) {
    const auto range = Settings::instance().portRange();
    runBlocking(Registry::instance().ChangeSetting(range.startPort, range.portCount, range.addressFormat));
    EXPECT_TRUE(wasLogged(log::Stream::Log, "set setting cancel by not change"));
    EXPECT_EQ(TestEnv(), 1);
    EXPECT_EQ(loggedTo(log::Stream::Log).back(), "PROXY INIT num: " + std::to_string(kPortCount));
}

TEST_F(RegistryTest, APortThatCannotBeHeldFailsTheRangeChange) {
    Registry::instance().resetForTesting();
    Foreign other(start + 2);
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    EXPECT_FALSE(Registry::instance().holds(start + 2));
    EXPECT_TRUE(Registry::instance().holds(start + 3));
}

TEST_F(RegistryTest, TestHostRecordsTheUpstreamsAnswer) {
    forward(start);
    EXPECT_EQ(TestHost(0), 1);
    EXPECT_TRUE(Registry::instance().record(start)->IsOnline);

    testbed.faults().addConnectRule({.host = "www.google.com", .rep = 0x01});
    Settings::instance().refreshCountLimit = 0;  // nothing may replace it meanwhile
    EXPECT_EQ(TestHost(0), 0);
    EXPECT_FALSE(Registry::instance().record(start)->IsOnline);
    EXPECT_EQ(TestHost(start + 5), 0);  // no instance there
}

TEST_F(RegistryTest, AForwardListRequestFromTheApplicationIsAnswered) {
    forward(start);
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
    forward(start);
    forward(start + 1, 1);
    StopAll();
    EXPECT_TRUE(Registry::instance().GetConfigs().empty());
    EXPECT_TRUE(Registry::instance().holds(start));
    EXPECT_TRUE(Registry::instance().holds(start + 1));
    EXPECT_TRUE(savedRecords().empty());
}

TEST_F(RegistryTest, AfterSafeExitKillsGoOnButTheDataFileStays) {
    forward(start);
    const auto saved = savedRecords();
    SafeExit();
    EXPECT_EQ(KillInstance(start), 1);
    EXPECT_EQ(savedRecords(), saved);
    DataFile::instance().resetForTesting();
}

TEST_F(RegistryTest, ALoopbackFormatListensOnLoopbackOnly) {
    forward(start);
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

}  // namespace
}  // namespace zantaro::core
