// The Proxy list against the testbed's service through the real service
// client, with the recording fake core's forward list: a page without the
// forwarded proxies, the one retry, `excludePages` carried from reply to
// request, stale replies dropped, the star and the removal of a bound proxy.
#include "app/lists/list_fixture.h"
#include "app/lists/proxy_rows.h"
#include "kit/base/kit_console.h"
#include "lists/proxy_list_view_model.h"

#include "shell/core_link/packet_payloads.h"

#include "service/saved_names.h"

#include "testbed/rest/app_routes.h"

namespace zantaro::lists {
namespace {

using shell::GlobalAppStates;
using test::FakeCore;
using test::waitUntil;
namespace paths = testbed::paths;

// A list reply of proxies with these ids and the given `excludePages` JSON
// (nothing: the field is left out).
std::string page(const std::vector<std::string>& ids, const std::string& excludePages = {}) {
    // The JSON is built by hand. An id of "-" makes a proxy with no id field, so that tests can
    // check rows with absent ids.
    std::string proxies;
    for (const auto& id : ids) {
        if (!proxies.empty()) proxies += ',';
        proxies += id == "-" ? R"({"ip":"10.9.9.9"})" : R"({"id":")" + id + R"(","ip":"10.0.0.1"})";
    }
    std::string result = R"({"proxies":[)" + proxies + "]";
    if (!excludePages.empty()) result += R"(,"excludePages":)" + excludePages;
    // The first of the two closing braces ends the result object, and the second ends the reply
    // envelope.
    return R"({"success":true,"message":"","result":)" + result + "}}";
}

// Each test gets a list model on a manual clock, with a demo sign-in saved before it runs.
class ProxyList : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // With the manual clock, a delay the list waits out only passes when a test calls
        // clock.advanceMs.
        useManualClock(list);
        saveDemoSignIn();
    }

    // Assertions after fetch() see the finished reply, because fetch() waits until loading ends.
    void fetch() {
        list.fetchList();
        ASSERT_TRUE(waitUntil([&] { return !list.isLoading(); }));
    }

    // Only list requests are counted, so tests can tell a retry or an ignored call from the
    // request log.
    size_t requests() { return testbed.requestLog().forPath(paths::ListByAccount).size(); }
    // Each failed list request writes one line starting with "ERROR: ", as the retry test counts.
    long errorLines() { return outputLines().filter(QRegularExpression(QStringLiteral("^ERROR: "))).size(); }

    ProxyListViewModel list;
};

TEST_F(ProxyList, AppearingLoadsTheOptionsOnceAndKeepsTheRowsWhenSignedOut) {
    scriptReply(paths::ListByAccount, 200, page({"a"}));
    fetch();
    // After the sign-out, the row set by hand must survive onAppear, and no loading overlay may
    // show.
    shell::AppDataManager::shared().logout();
    list.setRowsForTesting({testing::proxyRow(std::string("kept"))});
    list.onAppear();
    EXPECT_FALSE(list.isShowLoading());
    EXPECT_EQ(testing::idsOf(list.listRawProxy()), std::vector<std::string>{"kept"});
    // The loads' end is a debug line.
    const auto initLines = [&] { return outputLines().filter(QRegularExpression(QStringLiteral("^INIT DATA"))).size(); };
    // The "INIT DATA" line is only written while debug lines are wanted. Waiting for one such
    // line, appearing again, and finding still one proves the options load once.
    kit::KitConsole::setDebugLinesWanted(true);
    const bool loaded = waitUntil([&] { return initLines() == 1; });
    list.onAppear();
    // The spin gives a second load time to log its line before the count is checked.
    test::spin(std::chrono::milliseconds(100));
    kit::KitConsole::setDebugLinesWanted(false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(initLines(), 1);
    EXPECT_EQ(testbed.requestLog().forPath(paths::ListCountry).size(), 1u);
    // The single request is the fetch made before the sign-out.
    EXPECT_EQ(requests(), 1u);  // appearing never fetches
}

TEST_F(ProxyList, APageLeavesOutTheProxiesTheCoreForwardsByTheirProxyId) {
    // The selected plan id is sent as the plan_id parameter, as checked below.
    GlobalAppStates::shared().setPlanSelectedId(3);
    fetch();
    const auto all = testing::idsOf(list.listRawProxy());
    ASSERT_GE(all.size(), 3u);
    const auto request = testbed.requestLog().forPath(paths::ListByAccount).front().parameters();
    // These are the values the request carries when no other filter is chosen.
    EXPECT_EQ(request.at("notRepeat"), "0");
    EXPECT_EQ(request.at("time"), "2");
    EXPECT_EQ(request.at("plan_id"), "3");
    EXPECT_EQ(request.at("limit"), "33");

    // One proxy forwarded by its id; another only named as an entry's origin.
    FakeCore::instance().setForwardList(R"([{"proxy_id":")" + all[0] + R"(","address":"127.0.0.1:60001"},)" +
                                        R"({"proxy_id":"batch-key","origin_id":")" + all[1] + R"("}])");
    list.fetchList();
    // The second call lands while the first is loading. So the request count rises by one, not
    // two.
    list.fetchList();  // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return !list.isLoading(); }));
    EXPECT_EQ(requests(), 2u);
    const std::vector<std::string> expected(all.begin() + 1, all.end());
    EXPECT_EQ(testing::idsOf(list.listRawProxy()), expected);
    EXPECT_EQ(list.listProxy().size(), expected.size());
    // The core's forward list is read once for each fetch that went out.
    EXPECT_EQ(FakeCore::instance().callsTo("GetListForward").size(), 2u);
}

// Each case starts from excludePages 0, so only the reply can set the expected value. A missing or
// empty array falls back to 20.
TEST_F(ProxyList, ExcludePagesIsTheReplysFirstPageElseTwenty) {
    struct Case {
        const char* name;
        std::string body;
        std::string forwards;
        std::vector<std::string> rows;
        int64_t excludePages;
    };
    const Case cases[] = {
        {"first element", page({"a", "b"}, "[7,9]"), "[]", {"a", "b"}, 7},
        {"empty array", page({"a"}, "[]"), "[]", {"a"}, 20},
        {"absent", page({"a"}), "[]", {"a"}, 20},
        {"every proxy forwarded", page({"a"}, "[5]"), R"([{"proxy_id":"a"}])", {}, 5},
        // Absent ids match nothing: a proxy without one stays.
        {"absent ids", page({"-"}, "[4]"), R"([{"origin_id":"x"}])", {"-"}, 4},
        {"no proxies", R"({"success":true,"result":{"excludePages":[8]}})", "[]", {}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::AppDataManager::shared().excludePages = 0;
        FakeCore::instance().setForwardList(c.forwards);
        scriptReply(paths::ListByAccount, 200, c.body);
        // Rows and excludePages are read after each case's fetch, with that case's forward list
        // already set on the fake core.
        fetch();
        EXPECT_EQ(testing::idsOf(list.listRawProxy()), c.rows);
        EXPECT_EQ(shell::AppDataManager::shared().excludePages, c.excludePages);
    }
    // Every list's next request carries it.
    EXPECT_EQ(list.buildRequest()->excludePages, 8);
}

TEST_F(ProxyList, AFailedFetchIsTriedOnceMore) {
    fetch();
    const auto good = testing::idsOf(list.listRawProxy());

    // The retry succeeds: the overlay went with the first failure.
    scriptReply(paths::ListByAccount, 500, R"({"success":false,"message":"down"})");
    delayNext(paths::ListByAccount, std::chrono::milliseconds(300));
    list.fetchList();
    ASSERT_TRUE(waitUntil([&] { return requests() == 3; }));
    EXPECT_TRUE(list.isLoading());
    EXPECT_FALSE(list.showLoadingView());
    EXPECT_TRUE(list.listRawProxy().empty());
    // This call comes while the retry is in flight, so it sends nothing.
    list.fetchList();  // ignored while the retry runs
    ASSERT_TRUE(waitUntil([&] { return !list.isLoading(); }));
    EXPECT_EQ(testing::idsOf(list.listRawProxy()), good);
    // Only the first failure was logged.
    EXPECT_EQ(errorLines(), 1);

    // Both fail: no third request.
    test::scriptReply(testbed, paths::ListByAccount, 500, "<html>down</html>", "text/html", 2);
    list.fetchList();
    ASSERT_TRUE(waitUntil([&] { return requests() == 5 && !list.isLoading(); }));
    // The spin leaves room for a third attempt that must not come.
    test::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(requests(), 5u);
    EXPECT_TRUE(list.listProxy().empty());
    EXPECT_TRUE(list.listRawProxy().empty());
    // Two more failures bring the error lines from 1 to 3.
    EXPECT_EQ(errorLines(), 3);
}

TEST_F(ProxyList, AReplyToAnAbandonedRequestIsDropped) {
    // The screen gives up on a slow reply and the user searches again.
    delayNext(paths::ListByAccount, std::chrono::milliseconds(500));
    list.fetchList();
    ASSERT_TRUE(waitUntil([&] { return requests() == 1; }));
    // loadingTimedOut drops the request in flight and ends loading at once, without waiting for
    // its reply.
    list.loadingTimedOut();
    EXPECT_FALSE(list.isLoading());
    EXPECT_FALSE(list.showLoadingView());
    scriptReply(paths::ListByAccount, 200, page({"new"}));
    fetch();
    EXPECT_EQ(testing::idsOf(list.listRawProxy()), std::vector<std::string>{"new"});
    // The abandoned request's reply (the service's page) comes meanwhile.
    test::spin(std::chrono::milliseconds(800));
    EXPECT_EQ(testing::idsOf(list.listRawProxy()), std::vector<std::string>{"new"});

    // Signing out clears the rows and drops the reply in flight.
    delayNext(paths::ListByAccount, std::chrono::milliseconds(300));
    list.fetchList();
    // The sign-out event clears the rows and ends loading right away.
    shell::AppEvents::shared().post(QStringLiteral("onLogout"));
    EXPECT_FALSE(list.isLoading());
    EXPECT_TRUE(list.listProxy().empty());
    // The spin outlasts the 300 ms delay, and the late reply must not fill the list again.
    test::spin(std::chrono::milliseconds(600));
    EXPECT_TRUE(list.listProxy().empty());
}

TEST_F(ProxyList, APortUpdateRemovesTheBoundProxyAndPrunesThePendingRefunds) {
    // The page repeats "a", and the pending refunds repeat "P9". Rows carry over from case to
    // case, so each case's expected rows follow from the case before it.
    scriptReply(paths::ListByAccount, 200, page({"a", "b", "a", "c"}));
    fetch();
    models::ProxyResult pending;
    pending.proxies = {testing::proxyRow(std::string("P9")), testing::proxyRow(std::string("keep")),
                       testing::proxyRow(std::string("P9"))};
    shell::AppDataManager::shared().setProxyRefundError(pending);

    struct Case {
        const char* name;
        std::optional<std::string> originId;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"without originId", std::nullopt, {"a", "b", "a", "c"}},
        {"first of two with the id", std::string("a"), {"b", "a", "c"}},
        {"an id no row has", std::string("zz"), {"b", "a", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is reset in each case, so a true reading can only come from this update.
        GlobalAppStates::shared().setNeedRefreshTotay(false);
        models::PortStateUpdateObject update;
        update.index = 60001;
        update.proxyId = "P9";
        update.originId = c.originId;
        // The update travels as a PortStateUpdateObject under "msg".
        list.portStateUpdated(
            QVariantMap{{QStringLiteral("msg"), QVariant::fromValue(update)}, {QStringLiteral("type"), 1}});
        EXPECT_EQ(testing::idsOf(list.listRawProxy()), c.rows);
        EXPECT_EQ(testing::idsOf(list.listProxy()).size(), c.rows.size());
        EXPECT_TRUE(GlobalAppStates::shared().needRefreshTotay());
        auto saved = savedRefundErrors();
        ASSERT_TRUE(saved && saved->proxies);
        EXPECT_EQ(testing::idsOf(*saved->proxies), std::vector<std::string>{"keep"});
    }

    // Another payload is not a port update.
    GlobalAppStates::shared().setNeedRefreshTotay(false);
    // A "msg" that is no PortStateUpdateObject, or no "msg" at all, is ignored. The flag stays
    // false and the three rows left by the cases remain.
    list.portStateUpdated(QVariantMap{{QStringLiteral("msg"), QStringLiteral("60001")}});
    list.portStateUpdated(QVariantMap{});
    EXPECT_FALSE(GlobalAppStates::shared().needRefreshTotay());
    EXPECT_EQ(list.listRawProxy().size(), 3u);
}

// Port updates come by the thousand when a list forward binds many ports;
// most are for proxies this page does not show. Those change nothing, not
// even the saved pending refunds; one for a shown proxy takes out that row
// alone, so the table is not built anew.
TEST_F(ProxyList, APortUpdateTouchesOnlyTheRowOfTheBoundProxyAndSavesOnlyWhatChanged) {
    scriptReply(paths::ListByAccount, 200, page({"a", "b", "c"}));
    fetch();
    models::ProxyResult pending;
    pending.proxies = {testing::proxyRow(std::string("keep"))};
    shell::AppDataManager::shared().setProxyRefundError(pending);
    // The saved refund file is removed first, so a later load tells whether anything was saved.
    const QString refundFile = QString::fromLatin1(service::saved::proxyRefundFile);
    service::CacheConfig::removeFile(refundFile);
    ASSERT_FALSE(service::CacheConfig::loadFromFile(refundFile));

    // These counters record model resets, row removals and rowsChanged signals, to prove that an
    // update emits no more than it must.
    int resets = 0, removals = 0, rows = 0, removedAt = -1;
    QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int) {
        ++removals;
        removedAt = first;
    });
    QObject::connect(&list, &ProxyTableViewModel::rowsChanged, [&] { ++rows; });
    auto update = [&](const std::string& proxyId, std::optional<std::string> originId) {
        models::PortStateUpdateObject record;
        record.index = 60001;
        record.proxyId = proxyId;
        record.originId = std::move(originId);
        list.portStateUpdated(QVariantMap{{QStringLiteral("msg"), QVariant::fromValue(record)}});
    };
    // None of these proxies is shown or pending, so no signal fires and no file is written.
    for (int i = 0; i < 100; ++i) update("elsewhere-" + std::to_string(i), "zz" + std::to_string(i));
    EXPECT_EQ(resets + removals + rows, 0);
    EXPECT_FALSE(service::CacheConfig::loadFromFile(refundFile)) << "nothing pending was bound";

    // Origin "b" is the row at index 1. It goes through one rowsRemoved starting there, with no
    // model reset.
    update("bound", std::string("b"));
    EXPECT_EQ(testing::idsOf(list.listProxy()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(removedAt, 1);

    // "keep" was pending, so the pending list becomes empty and is saved.
    update("keep", std::nullopt);
    ASSERT_TRUE(service::CacheConfig::loadFromFile(refundFile));
    auto saved = savedRefundErrors();
    ASSERT_TRUE(saved && saved->proxies);
    EXPECT_TRUE(saved->proxies->empty());
}

// The star flips as soon as it is toggled and sets needRefreshFavorite. A successful reply leaves
// it flipped.
TEST_F(ProxyList, TheStarFollowsTheServiceAndComesBackWhenRefused) {
    fetch();
    const bool before = list.listProxy()[0].isFavorite.value_or(false);
    GlobalAppStates::shared().setNeedRefreshFavorite(false);
    // The reply's debug line tells when the list has read it.
    kit::KitConsole::setDebugLinesWanted(true);
    list.toggleFavorite(0);
    EXPECT_TRUE(GlobalAppStates::shared().needRefreshFavorite());
    EXPECT_EQ(list.listRawProxy()[0].isFavorite, !before);
    // The reply's debug line shows that the list has read the reply before the star is checked
    // again.
    ASSERT_TRUE(waitUntil([&] { return outputLines().contains(QStringLiteral("response: true")); }));
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_EQ(list.listRawProxy()[0].isFavorite, !before);

    // The next toggle goes to the opposite path, which the script refuses. The star flips back to
    // `before` at once, then returns to `!before` when the refusal arrives, and the toast shows
    // the reply's message.
    scriptReply(!before ? paths::RemoveFavorite : paths::AddFavorite, 400, R"({"success":false,"message":"No"})");
    list.toggleFavorite(0);
    EXPECT_EQ(list.listRawProxy()[0].isFavorite, before);
    ASSERT_TRUE(waitUntil([&] { return errorToasts().size() == 1; }));
    EXPECT_EQ(errorToasts().front(), QStringLiteral("No"));
    EXPECT_EQ(list.listRawProxy()[0].isFavorite, !before);
}

TEST_F(ProxyList, AProxyForwardedToOnePortLeavesTheList) {
    scriptReply(paths::ListByAccount, 200, page({"a", "b", "c"}));
    fetch();
    // The content menu is built before a port entry is selected for the row.
    list.buildContentMenu();
    const auto row = list.listProxy()[1];
    // The menu item carries an id, a title, a payload and children. Only the forwardToPortIndex
    // payload with 60000 decides what happens, here for the middle row.
    list.onSelectContentMenu({QStringLiteral("x"), QStringLiteral("60000"),
                              ProxyContentMenu{ProxyContentMenu::Kind::forwardToPortIndex, 60000}.toVariant(), {}},
                             row);
    // The list asks the core to bind the port, and the test waits for that call.
    ASSERT_TRUE(waitUntil([&] { return callCount("CreateLocalHost") == 1; }));
    // Once the bind is reported, the row stays and the overlay shows until 100 ms pass on the
    // manual clock.
    portBound(QString::fromStdString(*row.id), 60000);
    ASSERT_TRUE(tasksDone());
    EXPECT_EQ(list.listRawProxy().size(), 3u);  // until the delay
    EXPECT_TRUE(overlay());
    clock.advanceMs(100);
    EXPECT_EQ(testing::idsOf(list.listRawProxy()), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(overlay());
}

}  // namespace
}  // namespace zantaro::lists
