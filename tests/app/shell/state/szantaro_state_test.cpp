// The port-state table and the forward requests against the recording fake
// core, with the core's events arriving through the app channel's packet
// handler as they do in the application.
#include "shell/state/szantaro_state.h"

#include "app/shell/app_fixture.h"
#include "app/support/completion_record.h"
#include "kit/base/kit_console.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/packet_type.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/settings/settings_store.h"

#include <QElapsedTimer>
#include <QThreadPool>

namespace zantaro::shell {
namespace {

using models::PortState;
using test::FakeCore;
using test::waitUntil;
using namespace std::chrono_literals;

using test::Completion;

class PortStateTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        state.startObserving();
    }

    SZantaroState::Completion record() {
        return [this](std::optional<QString> error, std::optional<QString> value) {
            completions.push_back({std::move(error), std::move(value)});
        };
    }

    void packet(PacketType type, const QByteArray& payload) {
        SocketPacketHandler::shared().handlePacket(payload, type);
    }
    void update(const char* proxyId, int64_t port) {
        packet(PacketType::Update, QStringLiteral(R"({"proxy_id":"%1","index":%2,"address":":%2"})")
                                       .arg(QString::fromLatin1(proxyId))
                                       .arg(port)
                                       .toUtf8());
    }

    void rebuildAndWait() {
        bool done = false;
        state.checkPorts([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    SZantaroState& state = SZantaroState::shared();
    std::vector<Completion> completions;
};

TEST_F(PortStateTest, WithNoStoredSettingsTheTableCoversPorts60000To60019) {
    FakeCore::instance().setInstanceRunning(60002, true);
    FakeCore::instance().setPortFree(60002, false);  // ours even though it cannot be bound
    FakeCore::instance().setPortFree(60007, false);
    rebuildAndWait();

    const auto table = state.portStates();
    ASSERT_EQ(table.size(), 20u);
    EXPECT_EQ(table.begin()->first, 60000);
    EXPECT_EQ(table.rbegin()->first, 60019);
    EXPECT_EQ(table.at(60002), PortState::used);
    EXPECT_EQ(table.at(60007), PortState::unavailable);
    EXPECT_EQ(table.at(60019), PortState::free);
    // Only ports without an instance are probed for binding.
    EXPECT_EQ(callCount("IsIntanceRuning"), 20u);
    EXPECT_EQ(callCount("CheckFreePort"), 19u);
    // A probe is no event: the terminal hears of it only in the debug log.
    EXPECT_EQ(outputLines().count(QStringLiteral("[Core] checkPort")), 0);
    kit::KitConsole::setDebugLinesWanted(true);
    rebuildAndWait();
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_EQ(outputLines().count(QStringLiteral("[Core] checkPort")), 19);
}

TEST_F(PortStateTest, TheRangeFollowsTheSettingsAndANegativeCountDescribesNoPort) {
    settings::write(settings::startPort, 30000);
    settings::write(settings::limitPort, 3);
    rebuildAndWait();
    auto table = state.portStates();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.begin()->first, 30000);

    settings::write(settings::limitPort, -5);
    rebuildAndWait();
    EXPECT_TRUE(state.portStates().empty());

    // The range never runs past the last port number.
    settings::write(settings::startPort, 65534);
    settings::write(settings::limitPort, 10);
    rebuildAndWait();
    table = state.portStates();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.rbegin()->first, 65535);
}

// Readers keep the previous whole table while a rebuild probes, the
// interface thread is never held, and what the core reports meanwhile wins
// over the probe.
TEST_F(PortStateTest, ARebuildNeverShowsAHalfBuiltTableNorLosesAnUpdate) {
    rebuildAndWait();
    const auto before = state.portStates();
    ASSERT_EQ(before.size(), 20u);

    FakeCore::instance().holdCheckFreePort(true);
    bool done = false;
    state.checkPorts([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return callCount("CheckFreePort") > 20; }));  // mid-way through the probes
    EXPECT_EQ(state.portStates(), before);

    update("P5", 60005);  // the event loop runs: the main thread is free
    ASSERT_TRUE(waitUntil([&] { return state.portState(60005) == PortState::used; }));
    EXPECT_EQ(state.portStates().size(), 20u);

    FakeCore::instance().holdCheckFreePort(false);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(state.portStates().size(), 20u);
    EXPECT_EQ(state.portState(60005), PortState::used);  // the probe said free; the update is newer
}

// A forward outside the range (the range moved while it ran, or the local
// API forwarded there) is a live forward: the table keeps it as used until
// it ends, and its update ends the request that asked for it.
TEST_F(PortStateTest, AForwardOutsideTheRangeStaysInTheTableUntilItEnds) {
    rebuildAndWait();
    state.forwardProxyToPort(60005, QStringLiteral("A"), {}, QStringLiteral("1"), record());
    update("A", 60020);  // start + count: outside
    update("B", 60000);  // start: inside
    ASSERT_TRUE(waitUntil([&] { return state.portState(60020) == PortState::used; }));
    EXPECT_EQ(state.portState(60000), PortState::used);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].error);

    // A rebuild keeps it while the core runs it.
    FakeCore::instance().setInstanceRunning(60020, true);
    FakeCore::instance().setForwardList(R"([{"index":60020,"address":":60020"}])");
    rebuildAndWait();
    EXPECT_EQ(state.portStates().size(), 21u);
    EXPECT_EQ(state.portState(60020), PortState::used);

    // Ended by the local API: the core reports the port offline and the table
    // looks at it again; outside the range, the port leaves the table.
    FakeCore::instance().setInstanceRunning(60020, false);
    FakeCore::instance().setForwardList("[]");
    packet(PacketType::PortOnlineUpdate, "60020");
    ASSERT_TRUE(waitUntil([&] { return !state.portState(60020); }));
    EXPECT_EQ(state.portStates().size(), 20u);
}

// The local API freed a port of the range: the core reports it offline, and
// the table reads free again without a rebuild of the whole range.
TEST_F(PortStateTest, APortTheLocalApiFreedReadsFree) {
    FakeCore::instance().setInstanceRunning(60003, true);
    rebuildAndWait();
    ASSERT_EQ(state.portState(60003), PortState::used);
    int changes = 0;
    QObject::connect(&state, &SZantaroState::portStatesChanged, [&] { ++changes; });
    const size_t probes = callCount("IsIntanceRuning");

    FakeCore::instance().setInstanceRunning(60003, false);
    packet(PacketType::PortOnlineUpdate, "60003");
    ASSERT_TRUE(waitUntil([&] { return state.portState(60003) == PortState::free; }));
    EXPECT_EQ(callCount("IsIntanceRuning"), probes + 1);
    // The screens that show the table hear of it.
    EXPECT_TRUE(waitUntil([&] { return changes == 1; }));
}

// The local API moved the range: the core gets the saved settings once more
// (its own change goes first under its lock) and the table covers the new range.
TEST_F(PortStateTest, ARangeChangeByTheLocalApiRebuildsTheTableForTheNewRange) {
    rebuildAndWait();
    const size_t handOvers = callCount("SetSetting");
    packet(PacketType::UpdateSetting, "61000:3");
    ASSERT_TRUE(waitUntil([&] { return state.portStates().size() == 3u; }));
    EXPECT_EQ(state.portStates().begin()->first, 61000);
    ASSERT_EQ(callCount("SetSetting"), handOvers + 1);
    const auto numbers = FakeCore::instance().callsTo("SetSetting").back().numbers;
    EXPECT_EQ(numbers.at(0), 61000);
    EXPECT_EQ(numbers.at(1), 3);
}

TEST_F(PortStateTest, ARestoreOrABooleanMessageRebuildsTheTable) {
    packet(PacketType::RestoreCompleted, {});
    ASSERT_TRUE(waitUntil([&] { return state.portStates().size() == 20u; }));
    const size_t probes = callCount("IsIntanceRuning");
    AppEvents::shared().post(QString::fromLatin1(notification::portStateUpdate),
                             {{QString::fromLatin1(notification::key::msg), false}});
    ASSERT_TRUE(waitUntil([&] { return callCount("IsIntanceRuning") == probes + 20; }));
}

// Saved forwards that wait for their port after the restore: one notice in
// the window names their ports and holders, the table keeps those ports for them (in
// the range or outside it), a forward asked for there is refused naming the
// waiting proxy, and a forward that comes back leaves the waiting list.
TEST_F(PortStateTest, SavedForwardsWaitingForTheirPortAreToldOnceAndKeepTheirPorts) {
    FakeCore::instance().setWaitingForwards(
        R"j([{"index":60003,"proxy_id":"S1","origin_id":"S1","public_ip":"192.0.2.9","holder":"nc (pid 42)"},)j"
        R"j({"index":59990,"proxy_id":"S2","holder":""}])j");
    bool restored = false;
    QObject receiver;
    QObject::connect(&state, &SZantaroState::restored, &receiver, [&] { restored = true; });
    packet(PacketType::RestoreCompleted, {});
    ASSERT_TRUE(waitUntil([&] { return restored; }));

    const QString notice = QStringLiteral(
        "Saved forwards wait for their ports: 59990 (held by another program); 60003 (held by nc (pid 42)). "
        "Each comes back once its port is free.");
    EXPECT_EQ(events.named(QString::fromLatin1(notification::needShowAlert)).size(), 1u);
    // The terminal has the core's line of the restore: the notice is the window's.
    EXPECT_FALSE(outputLines().contains(notice)) << outputLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(state.portState(60003), PortState::waiting);
    EXPECT_EQ(state.portState(59990), PortState::waiting);
    EXPECT_EQ(state.waitingForwards().size(), 2u);
    // Its port is not probed: the core keeps it.
    for (const auto& call : FakeCore::instance().callsTo("CheckFreePort")) EXPECT_NE(call.numbers[0], 60003);

    state.forwardProxyToPort(60003, QStringLiteral("P1"), QStringLiteral("DE"), QStringLiteral("1"), record());
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error, QStringLiteral("Port 60003 is kept for the saved forward of proxy S1 "
                                                   "(192.0.2.9), which waits for the port (held by nc (pid 42))"));
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);

    // The holder ended: the core brings the forward back and says so.
    FakeCore::instance().setWaitingForwards(R"j([{"index":59990,"proxy_id":"S2","holder":""}])j");
    update("S1", 60003);
    ASSERT_TRUE(waitUntil([&] { return state.portState(60003) == PortState::used; }));
    EXPECT_FALSE(state.waitingAt(60003));
    ASSERT_TRUE(state.waitingAt(59990));
    // A rebuild after it tells nothing again.
    rebuildAndWait();
    EXPECT_EQ(events.named(QString::fromLatin1(notification::needShowAlert)).size(), 1u);

    // The last of them back: their return is said, in place of the wait.
    FakeCore::instance().setWaitingForwards("[]");
    update("S2", 59990);
    ASSERT_TRUE(waitUntil([&] { return events.named(QString::fromLatin1(notification::needShowAlert)).size() == 2u; }));
    const auto back = events.named(QString::fromLatin1(notification::needShowAlert))
                          .back()
                          .value(QString::fromLatin1(notification::key::msg))
                          .value<ToashMessage>();
    EXPECT_EQ(back.message, QStringLiteral("The saved forwards are back: 59990, 60003."));
    EXPECT_EQ(back.type, AppAlertType::Success);
    EXPECT_EQ(back.subject, QString::fromLatin1(toast_subject::waitingForwards));
}

// With 1,999 saved forwards waiting, a port the core reports offline is
// looked at again through its own saved forward alone, never the whole list:
// a recheck costs what its port costs. It still finds a port whose saved
// forward ended and that is free now, and one that still waits, with its
// holder.
TEST_F(PortStateTest, ARecheckReadsOnlyItsOwnPortsSavedForward) {
    const auto waitingFrom = [](int64_t first, int64_t count, int64_t leftOut) {
        std::string list = "[";
        for (int64_t port = first; port < first + count; ++port) {
            if (port == leftOut) continue;
            if (list.size() > 1) list += ",";
            list += R"j({"index":)j" + std::to_string(port) + R"j(,"proxy_id":"S)j" + std::to_string(port) +
                    R"j(","holder":"nc (pid 42)"})j";
        }
        return list + "]";
    };
    FakeCore::instance().setWaitingForwards(waitingFrom(60000, 1999, 0));
    rebuildAndWait();
    ASSERT_EQ(state.waitingForwards().size(), 1999u);
    ASSERT_EQ(state.portState(60003), PortState::waiting);
    const size_t listReads = FakeCore::instance().waitingListReads();

    // The saved forward on 60003 ended (a script freed the port) and the
    // port is free: the core reports it offline.
    FakeCore::instance().setWaitingForwards(waitingFrom(60000, 1999, 60003));
    FakeCore::instance().setPortFree(60003, true);
    packet(PacketType::PortOnlineUpdate, "60003");
    ASSERT_TRUE(waitUntil([&] { return state.portState(60003) == PortState::free; }));
    EXPECT_FALSE(state.waitingAt(60003));
    // 60005's still waits: it stays kept for it, its holder named.
    packet(PacketType::PortOnlineUpdate, "60005");
    ASSERT_TRUE(waitUntil([] { return FakeCore::instance().callsTo("GetWaitingForward").size() == 2; }));
    waitForCoreOrder();
    EXPECT_EQ(state.portState(60005), PortState::waiting);
    ASSERT_TRUE(state.waitingAt(60005));
    EXPECT_EQ(state.waitingAt(60005)->holderName(), "nc (pid 42)");
    EXPECT_EQ(state.waitingForwards().size(), 1998u);

    EXPECT_EQ(FakeCore::instance().waitingListReads(), listReads) << "a recheck read every waiting forward";
    std::vector<int64_t> asked;
    for (const auto& call : FakeCore::instance().callsTo("GetWaitingForward")) asked.push_back(call.numbers.at(0));
    EXPECT_EQ(asked, (std::vector<int64_t>{60003, 60005}));
}

TEST_F(PortStateTest, FreeingAPortTakesAnIndexOrAPortNumber) {
    rebuildAndWait();
    update("P3", 60003);
    ASSERT_TRUE(waitUntil([&] { return state.portState(60003) == PortState::used; }));

    state.freePort(3);
    EXPECT_EQ(state.portState(60003), PortState::free);  // at once, before the core has answered
    state.freePort(60003);
    waitForCoreOrder();
    const auto kills = FakeCore::instance().callsTo("KillInstance");
    ASSERT_EQ(kills.size(), 2u);
    EXPECT_EQ(kills[0].numbers, std::vector<int64_t>{60003});
    EXPECT_EQ(kills[1].numbers, std::vector<int64_t>{60003});
}

TEST_F(PortStateTest, AForwardCompletesOnceWithTheAddressTheCoreBound) {
    rebuildAndWait();
    state.forwardProxyToPort(60004, "P4", "US", "static", record());
    ASSERT_TRUE(waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    const auto call = FakeCore::instance().callsTo("CreateLocalHost").front();
    EXPECT_EQ(call.numbers, std::vector<int64_t>{60004});
    EXPECT_EQ(call.texts[0].text, "P4");
    EXPECT_EQ(call.texts[1].text, "US");
    EXPECT_EQ(call.texts[2].text, "static");
    EXPECT_EQ(state.portState(60004), PortState::free);  // not marked until the core reports it

    update("P4", 60004);
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
    update("P4", 60004);  // a second report completes nothing
    test::spin(50ms);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error, std::nullopt);
    EXPECT_EQ(completions[0].value, QStringLiteral(":60004"));
    EXPECT_EQ(state.portState(60004), PortState::used);
}

TEST_F(PortStateTest, ABindErrorCompletesWithTheCoreMessageAndRebuildsTheTable) {
    rebuildAndWait();
    const size_t probes = callCount("IsIntanceRuning");
    state.forwardProxyToPort(60001, "P1", "US", "static", record());
    packet(PacketType::ProxyError, "P1:60001:bind_port_error@address in use");
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error, QStringLiteral("bind_port_error@address in use"));
    EXPECT_EQ(completions[0].value, QStringLiteral("127.0.0.1:60001"));
    ASSERT_TRUE(waitUntil([&] { return callCount("IsIntanceRuning") == probes + 20; }));
}

// A restore that finds a thousand ports taken reports a bind error for each:
// the table is rebuilt once for all that come before the rebuild starts, not
// once a port. An error after that start gets a rebuild of its own.
TEST_F(PortStateTest, BindErrorsInABurstRebuildTheTableOnce) {
    SZantaroState::Timing timing;
    timing.bindErrorRebuildDelay = 1s;  // the burst comes well within it
    state.setTimingForTesting(timing);
    rebuildAndWait();
    const size_t probes = callCount("IsIntanceRuning");
    const auto bindError = [&](int64_t port) {
        packet(PacketType::ProxyError,
               QStringLiteral("restore:%1:bind_port_error@address in use; held by nc (pid 42)").arg(port).toUtf8());
    };
    FakeCore::instance().setPortFree(60004, false);
    for (int64_t port = 60000; port < 61000; ++port) bindError(port);
    ASSERT_TRUE(waitUntil([&] { return state.portState(60004) == PortState::unavailable; }));
    waitForCoreOrder();
    EXPECT_EQ(callCount("IsIntanceRuning"), probes + 20) << "the range was probed more than once";

    FakeCore::instance().setPortFree(60005, false);
    bindError(60005);
    ASSERT_TRUE(waitUntil([&] { return state.portState(60005) == PortState::unavailable; }));
    waitForCoreOrder();
    EXPECT_EQ(callCount("IsIntanceRuning"), probes + 40);
}

TEST_F(PortStateTest, APortHeldByAnotherProgramIsNeverKilledWithoutTheUsersConfirmation) {
    FakeCore::instance().setPortFree(60006, false);
    rebuildAndWait();
    ASSERT_EQ(state.portState(60006), PortState::unavailable);

    state.forwardProxyToPort(60006, "P6", "US", "static", record());
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
    // The screen that forwards asks the user; the table asks nobody.
    EXPECT_TRUE(events.named(notification::onConfirmKillPort).empty());
    EXPECT_EQ(completions[0].error, QStringLiteral("Port 60006 unavailable"));
    EXPECT_EQ(completions[0].value, std::nullopt);
    EXPECT_EQ(callCount("KillPort"), 0u);
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);
    EXPECT_EQ(state.pendingTaskCount(), 0u);

    // The confirmed path: the core ends the program, then the table is rebuilt.
    SZantaroState::Timing timing;
    timing.killPortSettle = 50ms;
    state.setTimingForTesting(timing);
    FakeCore::instance().setPortFree(60006, true);
    bool rebuilt = false;
    const size_t probes = callCount("IsIntanceRuning");
    state.killPortConfirmed(60006, [&] { rebuilt = true; });
    ASSERT_TRUE(waitUntil([&] { return rebuilt; }));
    ASSERT_EQ(callCount("KillPort"), 1u);
    EXPECT_EQ(FakeCore::instance().callsTo("KillPort")[0].numbers, std::vector<int64_t>{60006});
    EXPECT_EQ(callCount("IsIntanceRuning"), probes + 20);
    EXPECT_EQ(state.portState(60006), PortState::free);
}

TEST_F(PortStateTest, WaitingForwardsExpireOnTheInjectedClock) {
    int64_t now = 1'700'000'000;
    state.setClockForTesting([&] { return now; });
    state.forwardProxyToPort(60002, "P2", "US", "static", record());
    now += 20;
    state.onUpdateTimer();
    EXPECT_TRUE(completions.empty());
    now += 1;
    state.onUpdateTimer();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error, QStringLiteral("Oops, something went wrong. Please try again later!"));
    EXPECT_EQ(completions[0].value, QStringLiteral("127.0.0.1:60002"));
    update("P2", 60002);  // too late: nothing more
    test::spin(50ms);
    EXPECT_EQ(completions.size(), 1u);
}

// The one timing rule in real time: a short sweep interval and expiry, the
// wall clock.
TEST_F(PortStateTest, TheSweepTimerEndsAForwardTheCoreNeverAnswers) {
    SZantaroState::Timing timing;
    timing.singleForwardExpiry = 1s;
    timing.sweepInterval = 50ms;
    state.setTimingForTesting(timing);
    state.startTimer();
    QElapsedTimer elapsed;
    elapsed.start();
    state.forwardProxyToPort(60002, "P2", "US", "static", record());
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }, 5s));
    // More than the expiry after the request, within its next whole second.
    EXPECT_GE(elapsed.elapsed(), 1000);
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_EQ(completions[0].error, QStringLiteral("Oops, something went wrong. Please try again later!"));
}

TEST_F(PortStateTest, AListForwardCompletesWhenTheCoreEndsItAndFailsWhenItBoundNothing) {
    for (bool boundAny : {true, false}) {
        completions.clear();
        FakeCore::instance().setResult("CreateListLocalHostV2", boundAny ? 1 : 0);
        const QString key = boundAny ? QStringLiteral("K-bound") : QStringLiteral("K-none");
        state.registerCreateListTask(key, "US", "", "", "", "", "static", 5, 0, record());
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& call : FakeCore::instance().callsTo("CreateListLocalHostV2")) {
                if (call.texts[0].text == key.toStdString()) return true;
            }
            return false;
        }));
        packet(PacketType::ProxyError, (key + QStringLiteral(":60001:bind_port_error@busy")).toUtf8());
        packet(PacketType::CreateListCompleted, key.toUtf8());
        ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].value, key);
        if (boundAny) {
            EXPECT_EQ(completions[0].error, std::nullopt);
        } else {
            EXPECT_EQ(completions[0].error, QStringLiteral("bind_port_error@busy"));
        }
    }
    const auto call = FakeCore::instance().callsTo("CreateListLocalHostV2").front();
    EXPECT_EQ(call.numbers, (std::vector<int64_t>{5, 0}));
}

TEST_F(PortStateTest, TheProxyListsForwardAllUsesTheFirstListCall) {
    FakeCore::instance().setResult("CreateListLocalHost", 1);
    state.registerCreateTask("K", "DE", "Berlin", "", "", "", "static", 3, record());
    ASSERT_TRUE(waitUntil([&] { return callCount("CreateListLocalHost") == 1; }));
    packet(PacketType::CreateListCompleted, "K");
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions[0].error, std::nullopt);
    EXPECT_EQ(FakeCore::instance().callsTo("CreateListLocalHost")[0].texts[2].text, "Berlin");
}

// The service client renews the tokens against the testbed; the store hands
// the new ones to the core, which gets the request again.
TEST_F(PortStateTest, AppliedSettingsWaitTheirTurnThenTheTableIsRebuiltForTheNewRange) {
    settings::write(settings::startPort, 61000);
    settings::write(settings::limitPort, 3);
    // A core call ahead of it that the core holds (its manager lock, taken by
    // a list forward that waits for the service).
    FakeCore::instance().holdCheckFreePort(true);
    runInCoreOrder([] { SZantaroCore::shared().checkFreePort(1); });

    bool done = false;
    SZantaroState::shared().applyPortRange([&] { done = true; });
    EXPECT_EQ(callCount("SetSetting"), 0u);  // the caller was not held
    FakeCore::instance().holdCheckFreePort(false);
    ASSERT_TRUE(waitUntil([&] { return done; }));

    const auto names = FakeCore::instance().callNames();
    const auto setting = std::find(names.begin(), names.end(), "SetSetting");
    ASSERT_NE(setting, names.end());
    EXPECT_EQ(FakeCore::instance().callsTo("SetSetting")[0].numbers, (std::vector<int64_t>{61000, 3}));
    EXPECT_LT(setting - names.begin(),
              std::find(names.begin(), names.end(), "IsIntanceRuning") - names.begin());
    const auto table = state.portStates();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.begin()->first, 61000);
}

TEST_F(PortStateTest, ForwardsWaitingForTheServiceLeaveCachedRepliesAnswering) {
    using service::APIService;
    using service::CacheConfig;
    auto& manager = service::APIServiceManager::shared();
    const auto cities = APIService::getListCity(QStringLiteral("US"));
    auto fetch = [&] {
        auto answer = std::make_shared<std::optional<service::Outcome<service::Reply>>>();
        manager.request(cities)
            .flatMap([](service::Reply reply) { return CacheConfig::cacheResponse(std::move(reply), 300); })
            .subscribe([answer](service::Outcome<service::Reply> reply) { *answer = std::move(reply); });
        return answer;
    };
    auto stored = fetch();
    ASSERT_TRUE(waitUntil([&] { return stored->has_value(); }));
    ASSERT_TRUE(**stored);
    const size_t served = testbed.requestLog().forPath("/app/module_px/v1/listCity").size();

    // A small machine: two threads in Qt's shared pool, both forwards "all".
    QThreadPool& shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    shared.setMaxThreadCount(2);
    FakeCore::instance().holdListForwards(true);
    state.registerCreateListTask("all-1", "US", "", "", "", "", "static", 20, 0, record());
    state.registerCreateListTask("all-2", "US", "", "", "", "", "static", 20, 1, record());
    ASSERT_TRUE(waitUntil([&] { return callCount("CreateListLocalHostV2") == 2; }));

    auto cached = fetch();
    const bool answered = waitUntil([&] { return cached->has_value(); }, 5s);
    FakeCore::instance().holdListForwards(false);
    shared.waitForDone();
    shared.setMaxThreadCount(threads);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(**cached);
    EXPECT_FALSE((**cached)->request);  // from the cache, not the network
    EXPECT_EQ(testbed.requestLog().forPath("/app/module_px/v1/listCity").size(), served);
}

TEST_F(PortStateTest, RefusedTokensAreRenewedAndTheForwardIsSentAgain) {
    saveDemoSignIn();
    const size_t refreshes = testbed.accounts().refreshCount();
    state.forwardProxyToPort(60008, "P8", "US", "static", record());
    ASSERT_TRUE(waitUntil([&] { return callCount("CreateLocalHost") == 1; }));

    packet(PacketType::ProxyError, "P8:req_proxy_config_error@status:401|message:Token expired");
    ASSERT_TRUE(waitUntil([&] { return callCount("CreateLocalHost") == 2; }));
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(testbed.accounts().refreshCount(), refreshes + 1);
    // The new tokens went to the core first.
    const auto tokens = FakeCore::instance().callsTo("SetAPIToken");
    ASSERT_EQ(tokens.size(), 1u);
    ASSERT_FALSE(tokens[0].texts.empty());
    const auto renewed = AppDataManager::shared().accessToken();
    ASSERT_TRUE(renewed) << "the renewal signed the account out";
    EXPECT_NE(tokens[0].texts[0].text, testbed.demoAccount().accessToken);
    EXPECT_EQ(tokens[0].texts[0].text, renewed->token);

    update("P8", 60008);
    ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions[0].error, std::nullopt);
}

// Only the service's 401 or 403, in the status field of a refused request,
// renews the core's tokens; a port or an address that holds those digits is
// a failure of its own and ends its request with the core's text.
TEST_F(PortStateTest, OnlyARefusalOfTheTokensInItsStatusFieldStartsARenewal) {
    int renewals = 0;
    state.setTokenRenewalForTesting([&](std::function<void(bool)> done) {
        ++renewals;
        done(false);  // left to expire: the request does not complete
    });
    struct Case {
        const char* text;
        bool renews;
    };
    const Case cases[] = {
        {"bind_port_error@listen tcp :60403: Address already in use", false},
        {"create_proxy_error@listen tcp 127.0.0.1:40123: cannot assign requested address", false},
        {"req_proxy_config_error@Get \"http://127.0.0.1:60401/app\": connection refused", false},
        {"req_proxy_config_error@status:500|message:upstream 10.0.4.1:40123 refused 403 times", false},
        {"req_proxy_config_error@status:401|message:Token expired", true},
        {"req_proxy_config_error@status:403|message:Forbidden", true},
    };
    int64_t port = 60010;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString key = QStringLiteral("K%1").arg(port);
        const int before = renewals;
        completions.clear();
        state.forwardProxyToPort(port, key, "US", "static", record());
        packet(PacketType::ProxyError, (key + QStringLiteral(":%1:").arg(port) + QString::fromUtf8(c.text)).toUtf8());
        ASSERT_TRUE(waitUntil([&] { return renewals != before || !completions.empty(); }));
        test::spin(20ms);
        EXPECT_EQ(renewals - before, c.renews ? 1 : 0);
        if (c.renews) {
            EXPECT_TRUE(completions.empty());
        } else {
            ASSERT_EQ(completions.size(), 1u);
            EXPECT_EQ(completions[0].error, QString::fromUtf8(c.text));
        }
        ++port;
    }
}

}  // namespace
}  // namespace zantaro::shell
