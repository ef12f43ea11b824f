// The registry's slots as a table: each operation on a port in a given state,
// the state it leaves, and every way the registry answers about that port
// agreeing with it.
#include "mgr/registry.h"

#include "local_proxy.h"
#include "mgr/forwards.h"
#include "mgr/refresh.h"
#include "support/core_async.h"
#include "support/forward_fixture.h"
#include "support/loopback.h"
#include "support/wire_text.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace zantaro::core {
namespace {

using channel::PacketType;
namespace asio = boost::asio;

// Where the port stands before the operation.
enum class Start {
    FreeInRange,       // a port of the range that another program held when the range was applied, since let go
    HeldElsewhere,     // a port of the range that another program holds
    FreeOutside,       // a port outside the range, never used
    Held,              // a port of the range between forwards
    Forwarded,         // a forward of the range
    ForwardedOutside,  // a forward the range moved away from
    Waiting,           // a saved forward whose port another program still holds
};

enum class Operation { Hold, Forward, Kill, MoveRange, Restore, PortFreed, Refresh, StopAll };

struct SlotCase {
    const char* name;
    Start start;
    Operation operation;
    PortState after;
};

std::ostream& operator<<(std::ostream& out, const SlotCase& c) {
    return out << c.name;
}

const char* nameOf(PortState state) {
    switch (state) {
        case PortState::Free:
            return "free";
        case PortState::Held:
            return "held";
        case PortState::Forwarded:
            return "forwarded";
        case PortState::Waiting:
            return "waiting";
    }
    return "?";
}

class PortSlotsTest : public test::ForwardFixture, public ::testing::WithParamInterface<SlotCase> {
protected:
    void SetUp() override {
        ForwardFixture::SetUp();
        outside = test::findFreePortRange(1);
        ASSERT_NE(outside, 0);
        retryHeldPortsEvery(std::chrono::milliseconds(50));
    }

    // Another program listening on the port.
    void holdElsewhere(int64_t port) {
        foreign.emplace(io);
        foreign->open(asio::ip::tcp::v4());
        foreign->bind({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
        foreign->listen();
    }

    // The range applied afresh while another program holds `port`.
    void applyRangeWithout(int64_t port) {
        Registry::instance().resetForTesting();
        holdElsewhere(port);
        ASSERT_FALSE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
    }

    void forward(int64_t port, size_t upstream = 0) {
        EXPECT_EQ(
            test::wireTextOf(runBlocking(SyncCreateLocalProxy(port, testbed.proxyOnUpstream(upstream).id, "VN", ""))),
            "");
    }

    void moveRangeAway() { ASSERT_TRUE(runBlocking(Registry::instance().ChangeSetting(outside, 1, "127.0.0.1:%d"))); }

    void restoreSaved(int64_t port) {
        const auto& proxy = testbed.proxyOnUpstream(1);
        ProxyConfig saved;
        saved.ProxyId = proxy.id;
        saved.Username = proxy.username;
        saved.Password = proxy.password;
        saved.Address = "127.0.0.1:" + std::to_string(port);
        saved.ProxyURL = "socks5://" + testbed.upstream(1).address();
        saved.BindingType = "sock";
        saved.Index = port;
        saved.OriginProxyId = proxy.id;
        auto& settings = Settings::instance();
        ASSERT_EQ(saveDataFile(settings.dataFilePath.get(), {saved}, settings.dataFileKey.get()), "");
        recorder->clear();
        const std::string path = settings.dataFilePath.get();
        ::RestoreData(path.data(), static_cast<int64_t>(path.size()));
        ASSERT_TRUE(recorder->waitFor(PacketType::RestoreCompleted));
    }

    // Brings the port under test to its starting state; the port.
    int64_t arrange(Start where) {
        const int64_t port = where == Start::FreeOutside || where == Start::ForwardedOutside ? outside : start + 1;
        switch (where) {
            case Start::FreeInRange:
                applyRangeWithout(port);
                foreign.reset();
                break;
            case Start::HeldElsewhere:
                applyRangeWithout(port);
                break;
            case Start::FreeOutside:
            case Start::Held:
                break;
            case Start::Forwarded:
                forward(port);
                break;
            case Start::ForwardedOutside:
                moveRangeAway();
                forward(port);
                EXPECT_TRUE(runBlocking(Registry::instance().ChangeSetting(start, kPortCount, "127.0.0.1:%d")));
                break;
            case Start::Waiting:
                applyRangeWithout(port);
                restoreSaved(port);
                break;
        }
        return port;
    }

    void operate(Operation operation, int64_t port) {
        switch (operation) {
            case Operation::Hold:
                Registry::instance().CheckFreePort(port);
                break;
            case Operation::Forward:
                test::wireTextOf(runBlocking(SyncCreateLocalProxy(port, testbed.proxyOnUpstream(0).id, "VN", "")));
                break;
            case Operation::Kill:
                runBlocking(Registry::instance().KillInstance(port));
                break;
            case Operation::MoveRange:
                // Away from the range's ports, onto the port outside it.
                moveRangeAway();
                break;
            case Operation::Restore:
                ASSERT_NO_FATAL_FAILURE(restoreSaved(port));
                break;
            case Operation::PortFreed:
                foreign.reset();
                EXPECT_TRUE(test::eventually([&] { return Registry::instance().IsInstanceRunning(port); }));
                break;
            case Operation::Refresh: {
                const auto before = Registry::instance().instanceAt(port);
                EnableAutoRenew(1);
                clock::advanceForTesting(kRefreshQuietMs + 1'000);
                EXPECT_TRUE(runBlocking(OnProxyError(port, false)));
                EXPECT_EQ(Registry::instance().instanceAt(port), before);  // the same instance, a new upstream
                EXPECT_EQ(Registry::instance().record(port)->CountAutoRefresh, 1);
                break;
            }
            case Operation::StopAll:
                ::StopAll();
                break;
        }
    }

    // Every answer the registry gives about the port agrees with `state`.
    void expectSlot(int64_t port, PortState state) {
        auto& registry = Registry::instance();
        SCOPED_TRACE(std::string("expected ") + nameOf(state));
        EXPECT_EQ(nameOf(registry.state(port)), std::string(nameOf(state)));
        const bool forwarded = state == PortState::Forwarded;
        const bool waiting = state == PortState::Waiting;
        EXPECT_EQ(registry.IsInstanceRunning(port), forwarded);
        EXPECT_EQ(registry.instanceAt(port) != nullptr, forwarded);
        EXPECT_EQ(registry.record(port).has_value(), forwarded);
        EXPECT_EQ(registry.isWaiting(port), waiting);
        if (state == PortState::Held || forwarded) {
            EXPECT_TRUE(registry.holds(port));
        }
        if (state == PortState::Free) {
            EXPECT_FALSE(registry.holds(port));
        }

        auto listsPort = [port](const std::vector<ProxyConfig>& records) {
            return std::any_of(records.begin(), records.end(), [port](const auto& r) { return r.Index == port; });
        };
        EXPECT_EQ(listsPort(registry.GetConfigs()), forwarded);
        EXPECT_EQ(listsPort(registry.waitingRecords()), waiting);
        // The data file keeps every forward, in the range or not, until the
        // user ends it.
        EXPECT_EQ(listsPort(registry.recordsToSave()), forwarded || waiting);

        // What a client and another program meet there.
        if (forwarded) {
            EXPECT_TRUE(echoes(port));
        }
        if (state == PortState::Held) {
            EXPECT_TRUE(test::connectionRefused(static_cast<uint16_t>(port)));
        }
        const PortRange range = Settings::instance().portRange();
        const bool ofRange = port >= range.startPort && port < range.startPort + range.portCount;
        if (state == PortState::Free && ofRange) {
            // The core had nothing there, and tries the port of its range
            // again: once the other program lets go, the core holds it.
            foreign.reset();
            EXPECT_TRUE(test::eventually([&] { return registry.holds(port); }));
        } else if (state == PortState::Free) {
            foreign.reset();  // whatever another program did, the core has nothing there
            asio::io_context other;
            asio::ip::tcp::acceptor taker(other);
            boost::system::error_code error;
            taker.open(asio::ip::tcp::v4(), error);
            if (!error) taker.bind({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, error);
            EXPECT_FALSE(error) << "the port is not free for another program: " << error.message();
        }
    }

    int64_t outside = 0;
    asio::io_context io;
    std::optional<asio::ip::tcp::acceptor> foreign;
};

TEST_P(PortSlotsTest, EachOperationLeavesItsSlot) {
    const SlotCase& c = GetParam();
    const int64_t port = arrange(c.start);
    ASSERT_FALSE(HasFailure()) << "could not arrange the start";
    ASSERT_NO_FATAL_FAILURE(operate(c.operation, port));
    expectSlot(port, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Registry, PortSlotsTest,
    ::testing::Values(
        SlotCase{"HoldAFreePortOfTheRange", Start::FreeInRange, Operation::Hold, PortState::Held},
        SlotCase{"HoldAPortOutsideTheRangeOnlyProbesIt", Start::FreeOutside, Operation::Hold, PortState::Free},
        SlotCase{"HoldAPortAnotherProgramHolds", Start::HeldElsewhere, Operation::Hold, PortState::Free},
        SlotCase{"ForwardAHeldPort", Start::Held, Operation::Forward, PortState::Forwarded},
        SlotCase{"ForwardAPortOutsideTheRange", Start::FreeOutside, Operation::Forward, PortState::Forwarded},
        SlotCase{"ForwardWhereAnotherProgramHoldsTheWaitingPort", Start::Waiting, Operation::Forward,
                 PortState::Waiting},
        SlotCase{"KillAForwardOfTheRange", Start::Forwarded, Operation::Kill, PortState::Held},
        SlotCase{"KillAForwardTheRangeMovedFrom", Start::ForwardedOutside, Operation::Kill, PortState::Free},
        SlotCase{"KillAWaitingForward", Start::Waiting, Operation::Kill, PortState::Free},
        SlotCase{"KillAHeldPort", Start::Held, Operation::Kill, PortState::Held},
        SlotCase{"MoveTheRangeFromAHeldPort", Start::Held, Operation::MoveRange, PortState::Free},
        SlotCase{"MoveTheRangeFromAForward", Start::Forwarded, Operation::MoveRange, PortState::Forwarded},
        SlotCase{"MoveTheRangeOntoAFreePort", Start::FreeOutside, Operation::MoveRange, PortState::Held},
        SlotCase{"RestoreOnAHeldPort", Start::Held, Operation::Restore, PortState::Forwarded},
        SlotCase{"RestoreWhereAnotherProgramHoldsThePort", Start::HeldElsewhere, Operation::Restore,
                 PortState::Waiting},
        SlotCase{"TheWaitingForwardComesBackOnceThePortIsFree", Start::Waiting, Operation::PortFreed,
                 PortState::Forwarded},
        SlotCase{"RefreshAForward", Start::Forwarded, Operation::Refresh, PortState::Forwarded},
        SlotCase{"StopAllLeavesAForwardsPortHeld", Start::Forwarded, Operation::StopAll, PortState::Held},
        SlotCase{"StopAllEndsAWaitingForward", Start::Waiting, Operation::StopAll, PortState::Free}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantaro::core
