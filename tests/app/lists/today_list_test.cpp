// The Today list against the testbed's service through the real service
// client, with the recording fake core's forward list: the fetch and its
// merge, the star on and off, the refund in each of its outcomes with the
// saved pending list, and sign-out dropping a reply in flight.
#include "app/lists/list_fixture.h"
#include "app/lists/proxy_rows.h"
#include "lists/today_list_view_model.h"

#include "testbed/rest/app_routes.h"
#include "testbed/rest/service_routes.h"

#include "shell/base/toash_message.h"

namespace zantaro::lists {
namespace {

using shell::GlobalAppStates;
using test::FakeCore;
using test::waitUntil;
namespace paths = testbed::paths;

// Each test starts with the demo account signed in. The list runs on the manual clock, so its
// timed steps move only when a test calls clock.advanceMs.
class TodayList : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        useManualClock(today);
        saveDemoSignIn();
    }

    // The demo account's Today proxies, in the service's order.
    std::vector<std::string> serviceIds() {
        std::vector<std::string> ids;
        // demoAccount().today holds indices into the catalogue's proxies, which are mapped here to
        // their ids.
        for (size_t index : testbed.demoAccount().today) ids.push_back(testbed.catalogue().proxies()[index].id);
        return ids;
    }

    // The ASSERT ends only this helper on timeout, not the calling test.
    void fetch() {
        today.fetchList();
        ASSERT_TRUE(waitUntil([&] { return !today.isLoading(); }));
    }

    // The proxies of the saved pending refund list, read from its file.
    static std::vector<std::string> pendingFile() {
        // A missing file, or a file without proxies, gives an empty vector, so tests can compare
        // against an empty list.
        auto saved = savedRefundErrors();
        return saved && saved->proxies ? testing::idsOf(*saved->proxies) : std::vector<std::string>{};
    }

    QString lastRefundMessage(const char* name) const {
        const auto posts = events.named(QString::fromLatin1(name));
        return posts.empty() ? QStringLiteral("<none>") : posts.back().value(QStringLiteral("message")).toString();
    }

    // isLoadingV2 is the flag refund raises while its request runs.
    void waitForRefund() { ASSERT_TRUE(waitUntil([&] { return !today.isLoadingV2(); })); }

    TodayListViewModel today;
};

TEST_F(TodayList, AFetchShowsTheServiceRowsWithThePortsOfTheForwardList) {
    const auto ids = serviceIds();
    ASSERT_GE(ids.size(), 3u);
    // The entry's proxy_id matches no row, but its origin_id is the second service id, and that
    // row takes port 60001 from the address.
    FakeCore::instance().setForwardList(R"([{"proxy_id":"other","origin_id":")" + ids[1] +
                                        R"(","address":"127.0.0.1:60001","is_online":false}])");
    today.fetchList();
    // Only one GetListForward call and one ListToday request follow the two fetches.
    today.fetchList();  // ignored while the first runs
    EXPECT_TRUE(today.showLoadingView());
    ASSERT_TRUE(waitUntil([&] { return !today.isLoading(); }));

    EXPECT_EQ(testing::idsOf(today.listRawProxy()), ids);
    EXPECT_EQ(testing::idsOf(today.listProxy()), ids);
    EXPECT_EQ(today.listProxy()[1].port, "60001");
    EXPECT_EQ(today.listProxy()[1].isOnline, false);
    EXPECT_EQ(today.listProxy()[0].port, std::nullopt);
    EXPECT_EQ(FakeCore::instance().callsTo("GetListForward").size(), 1u);

    const auto requests = testbed.requestLog().forPath(paths::ListToday);
    ASSERT_EQ(requests.size(), 1u);
    const auto parameters = requests[0].parameters();
    // The request asks for a limit of 200 and sends neither isOnline nor notRepeat.
    EXPECT_EQ(parameters.at("limit"), "200");
    EXPECT_FALSE(parameters.contains("isOnline"));
    EXPECT_FALSE(parameters.contains("notRepeat"));

    // The core binds another proxy: a re-merge shows it without a fetch.
    FakeCore::instance().setForwardList(R"([{"proxy_id":")" + ids[0] + R"(","address":"127.0.0.1:60002"}])");
    today.refreshForwardedPorts();
    EXPECT_EQ(today.listProxy()[0].port, "60002");
    EXPECT_EQ(today.listProxy()[1].port, std::nullopt);
    EXPECT_EQ(testbed.requestLog().forPath(paths::ListToday).size(), 1u);
}

// The core's port updates come in bursts (a list forward of many ports): the
// rows take them from one read of the forward list for the whole burst, made
// off the interface thread, and only the rows whose port changed are
// redrawn; the table is not built anew.
TEST_F(TodayList, ABurstOfPortUpdatesIsOneReadAndRedrawsOnlyTheRowsThatChanged) {
    const auto ids = serviceIds();
    ASSERT_GE(ids.size(), 3u);
    fetch();
    ASSERT_EQ(today.rowCount(), static_cast<int>(ids.size()));
    int resets = 0;
    std::vector<int> changed;
    // modelReset would mean the table was rebuilt; dataChanged records the first row of each
    // redrawn range.
    QObject::connect(&today, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&today, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changed.push_back(from.row()); });
    const size_t reads = callCount("GetListForward");
    FakeCore::instance().setForwardList(R"([{"proxy_id":")" + ids[2] + R"(","address":"127.0.0.1:60002"}])");
    // All 200 signals are sent at once, before any read can finish.
    for (int i = 0; i < 200; ++i) today.forwardsChanged();
    ASSERT_TRUE(waitUntil([&] { return today.listProxy()[2].port == std::optional<std::string>("60002"); }));
    // Every read asked for has ended.
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // The burst's first update reads; those that came while it ran, one more time.
    EXPECT_LE(callCount("GetListForward"), reads + 2);
    // Only row 2 gained a port, so exactly one dataChanged for row 2 and no reset.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changed, std::vector<int>{2});

    // The same forward list again changes nothing at all.
    changed.clear();
    // A read still happens for the repeated list, but nothing differs, so no signal is sent.
    const size_t before = callCount("GetListForward");
    today.forwardsChanged();
    ASSERT_TRUE(waitUntil([&] { return callCount("GetListForward") > before; }));
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(changed.empty());
}

// A 500 after a good fetch clears both arrays rather than keeping the old rows.
TEST_F(TodayList, AFailedFetchLeavesNoRows) {
    fetch();
    ASSERT_FALSE(today.listProxy().empty());
    scriptReply(paths::ListToday, 500, R"({"success":false,"message":"down"})");
    fetch();
    EXPECT_TRUE(today.listProxy().empty());
    EXPECT_TRUE(today.listRawProxy().empty());
}

// The reply is held for 300 ms and logout comes first, so loading drops at once. Spinning 700 ms
// lets the late reply arrive, and it adds no rows; the request was still sent once.
TEST_F(TodayList, SigningOutDropsTheReplyInFlight) {
    delayNext(paths::ListToday, std::chrono::milliseconds(300));
    today.fetchList();
    shell::AppEvents::shared().post(QStringLiteral("onLogout"));
    EXPECT_FALSE(today.isLoading());
    test::spin(std::chrono::milliseconds(700));
    EXPECT_TRUE(today.listProxy().empty());
    EXPECT_EQ(testbed.requestLog().forPath(paths::ListToday).size(), 1u);
}

// The loop toggles twice, first to the opposite state and then back. Each time, the star changes
// at once and needRefreshFavorite rises. The test then waits until the service's favourite list
// agrees, and after a short spin the star still holds.
TEST_F(TodayList, TheStarGoesOnAndOffWithTheService) {
    fetch();
    const std::string id = today.listProxy()[0].id.value();
    const bool before = today.listProxy()[0].isFavorite.value_or(false);
    GlobalAppStates::shared().setNeedRefreshFavorite(false);

    for (bool expected : {!before, before}) {
        today.toggleFavorite(0);
        EXPECT_TRUE(GlobalAppStates::shared().needRefreshFavorite());
        EXPECT_EQ(today.listProxy()[0].isFavorite, expected);  // at once
        EXPECT_EQ(today.listRawProxy()[0].isFavorite, expected);
        const auto isFavourite = [&] {
            const auto ids = demoFavouriteIds();
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        ASSERT_TRUE(waitUntil([&] { return isFavourite() == expected; }));
        test::spin(std::chrono::milliseconds(50));
        EXPECT_EQ(today.listProxy()[0].isFavorite, expected);
    }
    EXPECT_TRUE(errorToasts().isEmpty());
    // The toggled proxy's id is also written to the output.
    EXPECT_TRUE(outputLines().contains(QStringLiteral("proxyId: ") + QString::fromStdString(id)));
}

TEST_F(TodayList, AFavouriteTheServiceRefusesOrThatFailsPutsTheStarBack) {
    fetch();
    const bool before = today.listProxy()[0].isFavorite.value_or(false);
    // The request path follows the current state: remove if the row is already a favourite, add
    // otherwise.
    const char* path = before ? paths::RemoveFavorite : paths::AddFavorite;

    // A 400 carrying a JSON message shows that message as the toast. The star shows the change
    // first and returns to its old state in both arrays.
    scriptReply(path, 400, R"({"success":false,"message":"Not allowed"})");
    today.toggleFavorite(0);
    EXPECT_EQ(today.listProxy()[0].isFavorite, !before);
    ASSERT_TRUE(waitUntil([&] { return errorToasts().size() == 1; }));
    EXPECT_EQ(errorToasts().back(), QStringLiteral("Not allowed"));
    EXPECT_EQ(today.listProxy()[0].isFavorite, before);
    EXPECT_EQ(today.listRawProxy()[0].isFavorite, before);

    // A 500 with an HTML body has no readable message, so the generic text is shown.
    scriptReply(path, 500, "<html>broken</html>", "text/html");
    today.toggleFavorite(0);
    ASSERT_TRUE(waitUntil([&] { return errorToasts().size() == 2; }));
    EXPECT_EQ(errorToasts().back(), QStringLiteral("An error occurred"));
    EXPECT_EQ(today.listProxy()[0].isFavorite, before);

    // A row whose id the rows in service order lack changes nothing but the flag.
    today.setRowsForTesting({testing::proxyRow(std::nullopt)});
    GlobalAppStates::shared().setNeedRefreshFavorite(false);
    today.toggleFavorite(0);
    EXPECT_TRUE(GlobalAppStates::shared().needRefreshFavorite());
    EXPECT_EQ(today.listProxy()[0].isFavorite, std::nullopt);
}

TEST_F(TodayList, ARefundThatSucceedsRemovesTheRowFromBothArraysInServiceOrder) {
    fetch();
    const auto ids = serviceIds();
    // Shown sorted by IP, descending.
    today.sortByHeader(columnVariant(ProxyListEnum::proxyIp), kit::SortState::Down);
    const auto target = today.listRawProxy()[1];
    ASSERT_TRUE(target.plan && target.id);

    // Refunding raises isLoadingV2 and isRefund and writes the pending file before any reply.
    today.refund(target);
    EXPECT_TRUE(today.isLoadingV2());
    EXPECT_TRUE(GlobalAppStates::shared().isRefund());
    EXPECT_EQ(pendingFile(), std::vector<std::string>{*target.id});  // saved before the reply
    today.refund(target);  // a second tap while it runs
    waitForRefund();

    EXPECT_FALSE(GlobalAppStates::shared().isRefund());
    EXPECT_EQ(GlobalAppStates::shared().refundState(), GlobalAppStates::RefundState::success);
    EXPECT_EQ(lastRefundMessage(shell::notification::onRefundDone), QStringLiteral("Refund requested"));
    // The second tap sent no request.
    EXPECT_EQ(testbed.requestLog().forPath(paths::Refund).size(), 1u);
    EXPECT_EQ(today.listRawProxy().size(), ids.size());  // still there until the delay
    // The row is removed only once the clock passes 100 ms after success.
    clock.advanceMs(100);

    auto expected = ids;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(testing::idsOf(today.listRawProxy()), expected);
    EXPECT_EQ(today.listProxy().size(), expected.size());
    // Clearing the sort shows the service order minus the refunded row. The pending file still
    // holds the id after success.
    today.sortByHeader(columnVariant(ProxyListEnum::proxyIp), kit::SortState::None);
    EXPECT_EQ(testing::idsOf(today.listProxy()), expected);
    EXPECT_EQ(pendingFile(), std::vector<std::string>{*target.id});
}

TEST_F(TodayList, ARefundTheServiceRefusesEndsWithItsMessageAndKeepsTheRow) {
    fetch();
    const auto target = today.listProxy()[0];
    // The rule answers once with 400 and the given message, which becomes the fail event's
    // message.
    testbed::RestRule refusal;
    refusal.path = paths::Refund;
    refusal.times = 1;
    refusal.status = 400;
    refusal.message = "Refund window closed";
    testbed.faults().addRestRule(refusal);

    today.refund(target);
    waitForRefund();
    EXPECT_FALSE(GlobalAppStates::shared().isRefund());
    EXPECT_EQ(GlobalAppStates::shared().refundState(), GlobalAppStates::RefundState::fail);
    EXPECT_EQ(lastRefundMessage(shell::notification::onRefundFail), QStringLiteral("Refund window closed"));
    // Even after 1000 ms the row stays, and the id remains saved as pending.
    clock.advanceMs(1000);
    EXPECT_EQ(today.listRawProxy().size(), serviceIds().size());
    EXPECT_EQ(pendingFile(), std::vector<std::string>{*target.id});
}

TEST_F(TodayList, ARefundThatFailsOnTheWayOrCannotBeReadStillEndsVisibly) {
    fetch();
    const auto first = today.listProxy()[0];
    const auto second = today.listProxy()[1];
    // Both timeouts are set to 300 ms, so the hung request fails quickly and ends with the generic
    // message.
    service::APIServiceManager::shared().setTimeouts(
        {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    hangNext(paths::Refund);
    today.refund(first);
    waitForRefund();
    EXPECT_EQ(GlobalAppStates::shared().refundState(), GlobalAppStates::RefundState::fail);
    EXPECT_EQ(lastRefundMessage(shell::notification::onRefundFail), QStringLiteral("An error occurred"));
    EXPECT_FALSE(GlobalAppStates::shared().isRefund());

    // The state is reset to none, so the second fail is seen afresh.
    GlobalAppStates::shared().setRefundState(GlobalAppStates::RefundState::none);
    // A 200 with a plain-text body cannot be read, so it also counts as a fail.
    scriptReply(paths::Refund, 200, "refund queued", "text/plain");
    today.refund(second);
    waitForRefund();
    EXPECT_EQ(GlobalAppStates::shared().refundState(), GlobalAppStates::RefundState::fail);
    EXPECT_EQ(events.named(QStringLiteral("onRefundFail")).size(), 2u);
    // The pending file accumulates both ids in the order they were refunded.
    EXPECT_EQ(pendingFile(), (std::vector<std::string>{*first.id, *second.id}));
    clock.advanceMs(1000);
    EXPECT_EQ(today.listRawProxy().size(), serviceIds().size());
}

// Three inputs are rejected before any request: a row without a plan, no row at all, and an
// out-of-range row index. Each one posts onRefundFail and clears isRefund, and nothing is saved.
TEST_F(TodayList, ARowWithoutPlanOrIdIsNotRefundedButTheRefundStillEnds) {
    fetch();
    auto noPlan = today.listProxy()[0];
    noPlan.plan.reset();
    GlobalAppStates::shared().setIsRefund(true);
    today.refund(noPlan);
    today.refund(std::nullopt);
    today.refundRow(9999);
    EXPECT_FALSE(GlobalAppStates::shared().isRefund());
    EXPECT_EQ(events.named(QStringLiteral("onRefundFail")).size(), 3u);
    EXPECT_EQ(GlobalAppStates::shared().refundState(), GlobalAppStates::RefundState::fail);
    EXPECT_TRUE(pendingFile().empty());
    EXPECT_TRUE(testbed.requestLog().forPath(paths::Refund).empty());
}

}  // namespace
}  // namespace zantaro::lists
