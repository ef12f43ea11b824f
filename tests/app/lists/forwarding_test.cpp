// The right-click menu's choices on the Today list and the favourites: the
// sign-in check, a port another program holds, forwarding one proxy to a
// free, used or unknown port, and forwarding a whole list to the range, each
// with its delays on a manual clock.
#include "app/lists/list_fixture.h"
#include "app/lists/proxy_rows.h"
#include "lists/today_list_view_model.h"

#include "shell/base/toash_message.h"

namespace zantaro::lists {
namespace {

using models::PortState;
using test::FakeCore;
using testing::proxyRow;

class Forwarding : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        FakeCore::instance().setInstanceRunning(60002, true);  // ours
        FakeCore::instance().setPortFree(60007, false);        // another program's
        rebuildPortTable();
        useManualClock(today);
        useManualClock(favorites);
        shell::GlobalAppStates::shared().setPlanSelectedId(3);
        models::UserIpResult userIp;
        userIp.iso2 = "DE";
        shell::AppDataManager::shared().userIp = userIp;
    }

    // The entry whose title is `title`, searched through the child menus.
    static kit::ContentMenuItemModel entry(const ProxyTableViewModel& list, const QString& title) {
        for (const auto& top : list.contentMenu()) {
            if (top.title == title) return top;
            for (const auto& child : top.child)
                if (child.title == title) return child;
        }
        ADD_FAILURE() << "no entry " << title.toStdString();
        return {};
    }
    // Picks a port that asks the busy-port card first; the request id of
    // its one ask, empty when it asked otherwise.
    QString pickAskingPort(const QString& title) {
        today.buildContentMenu();
        today.onSelectContentMenu(entry(today, title), row);
        const auto asks = events.named(QStringLiteral("onConfirmKillPort"));
        EXPECT_EQ(asks.size(), 1u);
        return asks.size() == 1 ? asks[0].value(QStringLiteral("requestId")).toString() : QString();
    }

    static kit::ContentMenuItemModel portEntry(int64_t port) {
        return {QStringLiteral("x"), QString::number(port),
                ProxyContentMenu{ProxyContentMenu::Kind::forwardToPortIndex, port}.toVariant(), {}};
    }

    TodayListViewModel today;
    ProxyTableViewModel favorites{models::ProxyListKind::favorites};
    const models::ProxyModel row = [] {
        auto proxy = proxyRow(std::string("P1"), std::string("10.0.0.1"));
        proxy.plan = 3;
        return proxy;
    }();
};

TEST_F(Forwarding, SignedOutEveryChoicePostsNeedLoginAndForwardsNothing) {
    today.buildContentMenu();
    today.setIsShowPopupSelect(true);
    for (const char* title : {"60000(Free)", "60002(Used)", "60007(Unavailable)", "Forward all port", "60000-60019",
                              "Forward port to proxy"}) {
        today.onSelectContentMenu(entry(today, QString::fromLatin1(title)), row);
        EXPECT_FALSE(today.isShowPopupSelect());
    }
    EXPECT_EQ(events.named(QStringLiteral("needLogin")).size(), 6u);
    EXPECT_TRUE(events.named(QStringLiteral("onConfirmKillPort")).empty());
    EXPECT_EQ(callCount("CreateLocalHost") + callCount("CreateListLocalHostV2"), 0u);
    EXPECT_FALSE(overlay());
}

TEST_F(Forwarding, ABusyPortAsksToFreeItAndForwardsNothing) {
    saveDemoSignIn();
    today.buildContentMenu();
    EXPECT_TRUE(today.isPortUnavaiable());
    today.onSelectContentMenu(entry(today, QStringLiteral("60007(Unavailable)")), row);
    const auto asks = events.named(QStringLiteral("onConfirmKillPort"));
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].value(QStringLiteral("portKill")).toLongLong(), 60007);
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(today.plan(), QStringLiteral("3"));
}

// The card ended the program on the busy port: the forward the user asked
// for goes on, once; a freed port another request waited for does not.
TEST_F(Forwarding, AfterTheCardFreesTheBusyPortTheAskedForwardGoesOn) {
    saveDemoSignIn();
    const QString requestId = pickAskingPort(QStringLiteral("60007(Unavailable)"));
    ASSERT_FALSE(requestId.isEmpty());

    FakeCore::instance().setPortFree(60007, true);  // the program is gone
    shell::SZantaroState::shared().announcePortFreed(60007, QStringLiteral("another request"));
    shell::waitForCoreOrder();
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);

    shell::SZantaroState::shared().announcePortFreed(60007, requestId);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("CreateLocalHost")[0].numbers[0], 60007);
    EXPECT_EQ(FakeCore::instance().callsTo("CreateLocalHost")[0].texts[0].text, "P1");
    EXPECT_TRUE(overlay());
    portBound(QStringLiteral("P1"), 60007);
    ASSERT_TRUE(tasksDone());

    shell::SZantaroState::shared().announcePortFreed(60007, requestId);  // once only
    shell::waitForCoreOrder();
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(callCount("CreateLocalHost"), 1u);
}

// The user chose to wait for a port the system holds for a while: the forward
// waits, says so once, and goes on as soon as the port table reads the port
// free (the core holds it again and reports it), without another choice.
TEST_F(Forwarding, AForwardWaitingForAPortTheSystemHoldsGoesOnOnceItIsFree) {
    saveDemoSignIn();
    const QString requestId = pickAskingPort(QStringLiteral("60007(Unavailable)"));
    ASSERT_FALSE(requestId.isEmpty());

    // "OK" on the card: the port is looked at again at once, still held.
    shell::SZantaroState::shared().announcePortFreed(60007, requestId);
    ASSERT_TRUE(test::waitUntil([&] {
        return errorToasts().contains(QStringLiteral("Port 60007 is still in use; the forward goes on once it is free"));
    }));
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);

    // Other ports change meanwhile: it still waits.
    shell::SZantaroState::shared().recheckPort(60001);
    shell::waitForCoreOrder();
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);

    // The core holds the port again and reports it.
    FakeCore::instance().setPortFree(60007, true);
    packet(shell::PacketType::PortOnlineUpdate, "60007");
    ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("CreateLocalHost")[0].numbers[0], 60007);
    EXPECT_EQ(FakeCore::instance().callsTo("CreateLocalHost")[0].texts[0].text, "P1");
    portBound(QStringLiteral("P1"), 60007);
    ASSERT_TRUE(tasksDone());
    EXPECT_EQ(errorToasts().count(QStringLiteral("Port 60007 is still in use; the forward goes on once it is free")), 1);
}

// A forward that waits for its port never replaces one that took the port
// first (a script's, "Forward all"): it is dropped.
TEST_F(Forwarding, AWaitingForwardNeverReplacesAForwardThatTookItsPortFirst) {
    saveDemoSignIn();
    const QString requestId = pickAskingPort(QStringLiteral("60007(Unavailable)"));
    shell::SZantaroState::shared().announcePortFreed(60007, requestId);
    ASSERT_TRUE(test::waitUntil([&] { return !errorToasts().isEmpty(); }));

    portBound(QStringLiteral("P9"), 60007);
    ASSERT_TRUE(test::waitUntil(
        [] { return shell::SZantaroState::shared().portState(60007) == models::PortState::used; }));
    FakeCore::instance().setPortFree(60007, true);
    shell::SZantaroState::shared().recheckPort(60007);  // the other forward ended later
    shell::waitForCoreOrder();
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);
}

// A port kept for a saved forward that waits for it: picking it asks the
// card (which offers to replace the saved forward), never forwards at once.
// Once the saved forward is ended, a port still held by its program asks
// the card again, about that program; a free port takes the forward.
TEST_F(Forwarding, APortKeptForASavedForwardIsReplacedOnlyThroughTheCard) {
    saveDemoSignIn();
    FakeCore::instance().setWaitingForwards(
        R"j([{"index":60004,"proxy_id":"S1","origin_id":"S1","public_ip":"192.0.2.9","holder":"nc (pid 42)"}])j");
    FakeCore::instance().setPortFree(60004, false);
    rebuildPortTable();
    const QString requestId = pickAskingPort(QStringLiteral("60004(Waiting)"));
    ASSERT_FALSE(requestId.isEmpty());
    EXPECT_EQ(events.named(QStringLiteral("onConfirmKillPort"))[0].value(QStringLiteral("portKill")).toLongLong(), 60004);
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);

    // "Replace": the saved forward ends; the program still holds the port.
    FakeCore::instance().setWaitingForwards("null");
    shell::SZantaroState::shared().replaceWaitingForward(60004, requestId);
    ASSERT_TRUE(test::waitUntil([&] { return events.named(QStringLiteral("onConfirmKillPort")).size() == 2; }));
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstance").back().numbers[0], 60004);
    EXPECT_EQ(events.named(QStringLiteral("onConfirmKillPort"))[1].value(QStringLiteral("requestId")).toString(),
              requestId);
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);

    // The card ended that program: the forward goes on.
    FakeCore::instance().setPortFree(60004, true);
    shell::SZantaroState::shared().announcePortFreed(60004, requestId);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("CreateLocalHost")[0].numbers[0], 60004);
    portBound(QStringLiteral("P1"), 60004);
    ASSERT_TRUE(tasksDone());
}

TEST_F(Forwarding, TheGroupEntryAndAMissingRowDoNothing) {
    saveDemoSignIn();
    today.buildContentMenu();
    today.onSelectContentMenu(entry(today, QStringLiteral("Forward port to proxy")), row);
    today.onSelectContentMenu(entry(today, QStringLiteral("60000(Free)")), std::nullopt);
    clock.advanceMs(1000);
    EXPECT_EQ(callCount("CreateLocalHost") + callCount("CreateListLocalHostV2"), 0u);
    EXPECT_TRUE(events.named(QStringLiteral("needLogin")).empty());
}

// Free, ours, and a port of the range the table does not know all forward.
TEST_F(Forwarding, AFreeUsedOrUnknownPortForwardsTheRowAndRecordsItOnceBound) {
    saveDemoSignIn();
    shell::settings::write(shell::settings::limitPort, 25);  // 60020-60024: not probed yet
    auto& forwarded = shell::AppDataManager::shared().listTodayProxyForward;
    for (int64_t port : {60000, 60002, 60021}) {
        forwarded.clear();
        const size_t before = callCount("CreateLocalHost");
        today.onSelectContentMenu(portEntry(port), row);
        EXPECT_TRUE(overlay());
        ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateLocalHost") == before + 1; }));
        const auto call = FakeCore::instance().callsTo("CreateLocalHost").back();
        EXPECT_EQ(call.numbers[0], port);
        EXPECT_EQ(call.texts[0].text, "P1");
        EXPECT_EQ(call.texts[1].text, "DE");
        EXPECT_EQ(call.texts[2].text, "3");
        // Not recorded while the core has not bound it.
        EXPECT_TRUE(forwarded.empty());

        portBound(QStringLiteral("P1"), port == 60021 ? 60003 : port);
        ASSERT_TRUE(tasksDone());
        ASSERT_EQ(forwarded.size(), 1u);
        EXPECT_EQ(forwarded.front().id, std::optional<std::string>("P1"));
        clock.advanceMs(499);
        EXPECT_TRUE(overlay());
        clock.advanceMs(1);
        EXPECT_FALSE(overlay());
    }
    EXPECT_TRUE(errorToasts().isEmpty());
}

// The menu was built before the local API moved the range: its ports are no
// longer the range's. Choosing one forwards nothing, shows no overlay and says
// why; the menu is built again from the new range.
TEST_F(Forwarding, APortTheRangeNoLongerHoldsIsRefusedWithAMessage) {
    saveDemoSignIn();
    today.buildContentMenu();
    const auto oldPort = entry(today, QStringLiteral("60000(Free)"));
    shell::settings::write(shell::settings::startPort, 61000);
    shell::settings::write(shell::settings::limitPort, 2);
    rebuildPortTable();

    today.onSelectContentMenu(oldPort, row);
    EXPECT_FALSE(overlay());
    clock.advanceMs(1000);
    EXPECT_EQ(callCount("CreateLocalHost"), 0u);
    ASSERT_EQ(errorToasts().size(), 1);
    EXPECT_TRUE(errorToasts().back().contains(QStringLiteral("60000")));
    QStringList offered;
    for (const auto& port : today.contentMenu()[0].child) offered << port.title;
    EXPECT_EQ(offered, (QStringList{"61000(Free)", "61001(Free)"}));
}

TEST_F(Forwarding, AFailedForwardShowsItsErrorAfterATenthAndRecordsNothing) {
    saveDemoSignIn();
    today.onSelectContentMenu(portEntry(60000), row);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    packet(shell::PacketType::ProxyError, "P1:60000:proxy offline");
    ASSERT_TRUE(tasksDone());
    clock.advanceMs(99);
    EXPECT_TRUE(overlay());
    EXPECT_TRUE(errorToasts().isEmpty());
    clock.advanceMs(1);
    EXPECT_FALSE(overlay());
    ASSERT_EQ(errorToasts().size(), 1);
    EXPECT_TRUE(shell::AppDataManager::shared().listTodayProxyForward.empty());
}

TEST_F(Forwarding, FavouritesForwardWithoutRecordingTheProxy) {
    saveDemoSignIn();
    favorites.onSelectContentMenu(portEntry(60001), row);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    portBound(QStringLiteral("P1"), 60001);
    ASSERT_TRUE(tasksDone());
    clock.advanceMs(500);
    EXPECT_FALSE(overlay());
    EXPECT_TRUE(shell::AppDataManager::shared().listTodayProxyForward.empty());
}

// The Today list asks the core for list 0, the favourites for list 1.
TEST_F(Forwarding, ForwardAllRunsTheListBatchWithItsModeAndDelays) {
    saveDemoSignIn();
    shell::settings::write(shell::settings::limitPort, 5);
    FakeCore::instance().setPortFree(60003, false);  // another program's, inside the range
    rebuildPortTable();
    struct Case {
        ProxyTableViewModel* list;
        int64_t mode;
    };
    for (const Case& c : {Case{&today, 0}, Case{&favorites, 1}}) {
        c.list->buildContentMenu();
        c.list->filters()->selectCountryItem({QStringLiteral("c"), QStringLiteral("US"), QStringLiteral("US")});
        c.list->setRowsForTesting({proxyRow(std::string("b")), proxyRow(std::string("a"))});
        const size_t before = callCount("CreateListLocalHostV2");
        const int toasts = errorToasts().size();
        c.list->onSelectContentMenu(entry(*c.list, QStringLiteral("60000-60004")), row);
        // Some port of the range is another program's: said, then done anyway.
        EXPECT_EQ(errorToasts().size(), toasts + 1);
        EXPECT_EQ(errorToasts().back(), QStringLiteral("Some ports are already in use by other programs"));
        EXPECT_TRUE(overlay());
        ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateListLocalHostV2") == before + 1; }));
        const auto call = FakeCore::instance().callsTo("CreateListLocalHostV2").back();
        EXPECT_EQ(call.texts[1].text, "US");
        EXPECT_EQ(call.texts[6].text, "3");
        EXPECT_EQ(call.numbers, (std::vector<int64_t>{5, c.mode}));

        // The core bound three ports with the request's key; the service
        // had no proxy for the fourth free one.
        const std::string key = call.texts[0].text;
        std::string forwards = "[";
        for (int port : {60000, 60001, 60002}) {
            forwards += (port == 60000 ? "" : ",") + std::string(R"({"proxy_id":")") + key + R"(","index":)" +
                        std::to_string(port) + "}";
        }
        FakeCore::instance().setForwardList(forwards + "]");
        packet(shell::PacketType::CreateListCompleted, QByteArray::fromStdString(key));
        ASSERT_TRUE(tasksDone());
        clock.advanceMs(499);
        EXPECT_TRUE(overlay());
        clock.advanceMs(1);
        EXPECT_FALSE(overlay());
        // Fewer than the range: how many, and why the rest were not.
        ASSERT_TRUE(test::waitUntil([&] { return errorToasts().size() == toasts + 2; }));
        EXPECT_EQ(errorToasts().back(), QStringLiteral("Forwarded 3 of 5 ports; in use by other programs: 60003; "
                                                       "the service had only 3 proxies for the request"));
    }
}

TEST_F(Forwarding, AFailedBatchShowsTheErrorAfterATenth) {
    saveDemoSignIn();
    FakeCore::instance().setResult("CreateListLocalHostV2", 0);  // bound nothing
    today.forwardAllPorts();
    ASSERT_TRUE(test::waitUntil([&] { return callCount("CreateListLocalHostV2") == 1; }));
    packet(shell::PacketType::CreateListCompleted,
           QByteArray::fromStdString(FakeCore::instance().callsTo("CreateListLocalHostV2")[0].texts[0].text));
    ASSERT_TRUE(tasksDone());
    EXPECT_TRUE(overlay());
    clock.advanceMs(100);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(errorToasts().size(), 1);
}

}  // namespace
}  // namespace zantaro::lists
