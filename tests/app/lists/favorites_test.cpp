// The favourites against the testbed's service through the real service
// client: the fetch, the removal with success, refusal and failure, the same
// row leaving both arrays when ids repeat, and the note edited through the
// main window's popup and copied back into the rows.
#include "app/lists/list_fixture.h"
#include "app/lists/proxy_rows.h"
#include "kit/base/kit_console.h"
#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_row_variant.h"

#include "service/reply_decoding.h"

#include "testbed/rest/app_routes.h"
#include "testbed/rest/service_routes.h"

namespace zantaro::lists {
namespace {

using models::ProxyModel;
using test::FakeCore;
using test::waitUntil;
using testing::proxyRow;
namespace paths = testbed::paths;

// Each test gets the base fixture, this view model handed to useManualClock, and a saved demo
// sign-in.
class Favorites : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        useManualClock(favorites);
        saveDemoSignIn();
    }

    // A failed ASSERT here returns only from this helper, so the calling test goes on even when
    // loading never ended.
    void fetch() {
        favorites.fetchList();
        ASSERT_TRUE(waitUntil([&] { return !favorites.isLoading(); }));
    }

    // Wraps the ProxyModel itself under the key "proxyModel", the payload form the note-update
    // posts use; the note test also posts the proxyRowVariant form to compare.
    static QVariantMap noteUpdate(const ProxyModel& proxy) {
        return {{QStringLiteral("proxyModel"), QVariant::fromValue(proxy)}};
    }

    ProxyFavoriteViewModel favorites;
};

// The core lists a forward for ids[0], yet every row comes back starred with no port and
// GetListForward is never called.
TEST_F(Favorites, AFetchShowsEveryFavouriteStarredWithItsNoteAndNoPort) {
    const auto ids = demoFavouriteIds();
    ASSERT_GE(ids.size(), 4u);
    FakeCore::instance().setForwardList(R"([{"proxy_id":")" + ids[0] + R"(","address":"127.0.0.1:60001"}])");
    favorites.fetchList();
    favorites.fetchList();  // ignored while the first runs
    // The ignored second call sent nothing, so the log below holds exactly one ListFavorite
    // request.
    EXPECT_TRUE(favorites.showLoadingView());
    ASSERT_TRUE(waitUntil([&] { return !favorites.isLoading(); }));

    EXPECT_EQ(testing::idsOf(favorites.listRawProxy()), ids);
    for (const auto& row : favorites.listProxy()) {
        EXPECT_EQ(row.isFavorite, true);
        EXPECT_EQ(row.port, std::nullopt);
    }
    EXPECT_EQ(favorites.listRawProxy()[0].note, "note 1");
    EXPECT_EQ(favorites.listRawProxy()[3].note, std::nullopt);
    EXPECT_TRUE(FakeCore::instance().callsTo("GetListForward").empty());
    const auto requests = testbed.requestLog().forPath(paths::ListFavorite);
    ASSERT_EQ(requests.size(), 1u);
    const auto parameters = requests[0].parameters();
    // The query carries limit 33, and neither isOnline nor notRepeat.
    EXPECT_EQ(parameters.at("limit"), "33");
    EXPECT_FALSE(parameters.contains("isOnline"));
    EXPECT_FALSE(parameters.contains("notRepeat"));

    // The service's own flag does not matter here.
    scriptReply(paths::ListFavorite, 200,
                R"({"success":true,"result":[{"id":"a","isFavorite":false},{"id":"b"}]})");
    fetch();
    EXPECT_EQ(favorites.listProxy()[0].isFavorite, true);
    EXPECT_EQ(favorites.listProxy()[1].isFavorite, true);
}

TEST_F(Favorites, ARemovalShowsAtOnceAndComesBackWhenTheServiceDoesNotTakeIt) {
    fetch();
    auto ids = demoFavouriteIds();
    // Shown sorted by IP, descending; the rows in service order keep theirs.
    favorites.sortByHeader(columnVariant(ProxyListEnum::proxyIp), kit::SortState::Down);
    // The removed row is the first one shown after the sort, so its raw position can differ from
    // 0; this checks that a shown index is mapped back to the service-ordered array.
    const std::string removed = favorites.listProxy()[0].id.value();
    const auto rawPosition = std::find(ids.begin(), ids.end(), removed) - ids.begin();

    // The reply's debug line tells when the model has read it.
    kit::KitConsole::setDebugLinesWanted(true);
    // The row leaves both arrays at once, before any reply; the service's own list is then polled
    // until it matches.
    favorites.removeFavorite(0);
    auto expected = ids;
    expected.erase(expected.begin() + rawPosition);
    EXPECT_EQ(testing::idsOf(favorites.listRawProxy()), expected);
    EXPECT_EQ(favorites.listProxy().size(), expected.size());
    ASSERT_TRUE(waitUntil([&] { return demoFavouriteIds() == expected; }));
    // This line appears once the model has read the reply, so the check after it would catch a row
    // put back late.
    ASSERT_TRUE(waitUntil([&] { return outputLines().contains(QStringLiteral("response: true")); }));
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_EQ(testing::idsOf(favorites.listRawProxy()), expected);
    EXPECT_TRUE(outputLines().contains(QStringLiteral("proxyId: ") + QString::fromStdString(removed)));

    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string contentType;
        QString toast;
    };
    // A refusal with a JSON message shows that message as the toast; a 500 with an HTML body shows
    // the generic text.
    const Case cases[] = {
        {"refused", 400, R"({"success":false,"message":"Not now"})", "application/json", QStringLiteral("Not now")},
        {"failed", 500, "<html>broken</html>", "text/html", QStringLiteral("An error occurred")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = favorites.listRawProxy();
        const auto shownBefore = testing::idsOf(favorites.listProxy());
        const int toasts = errorToasts().size();
        scriptReply(paths::RemoveFavorite, c.status, c.body, c.contentType);
        favorites.removeFavorite(2);
        // The row goes at once even though the reply will refuse it.
        EXPECT_EQ(favorites.listRawProxy().size(), before.size() - 1);
        ASSERT_TRUE(waitUntil([&] { return errorToasts().size() == toasts + 1; }));
        EXPECT_EQ(errorToasts().back(), c.toast);
        // After the toast, the row is back at its place in both arrays, the shown sorted order
        // included.
        EXPECT_EQ(testing::idsOf(favorites.listRawProxy()), testing::idsOf(before));
        EXPECT_EQ(testing::idsOf(favorites.listProxy()), shownBefore);
    }
    // Neither failed removal changed the service's list.
    EXPECT_EQ(demoFavouriteIds(), expected);
}

// A removal and its refusal move that row alone, sorted or not: the table
// is never rebuilt, so the view keeps its scroll and the selection its row.
TEST_F(Favorites, ARemovalAndItsReturnMoveOnlyThatRow) {
    fetch();
    // Each pass selects shown row 0, then removes shown row 2 with a refusal; the model must emit
    // one rowsRemoved and one rowsInserted at 2 and no reset, and the connections are dropped at
    // the end so the sorted pass counts afresh.
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "in service order");
        if (sorted) favorites.sortByHeader(columnVariant(ProxyListEnum::proxyIp), kit::SortState::Down);
        favorites.didClickRow(0);
        const auto selected = favorites.listProxy()[0];
        int resets = 0;
        std::vector<int> removed, inserted;
        const auto r = QObject::connect(&favorites, &QAbstractItemModel::modelReset, [&] { ++resets; });
        const auto d = QObject::connect(&favorites, &QAbstractItemModel::rowsRemoved,
                                        [&](const QModelIndex&, int first, int) { removed.push_back(first); });
        const auto i = QObject::connect(&favorites, &QAbstractItemModel::rowsInserted,
                                        [&](const QModelIndex&, int first, int) { inserted.push_back(first); });
        const int toasts = errorToasts().size();
        scriptReply(paths::RemoveFavorite, 400, R"({"success":false,"message":"Not now"})");
        favorites.removeFavorite(2);
        EXPECT_EQ(removed, std::vector<int>{2});
        ASSERT_TRUE(waitUntil([&] { return errorToasts().size() == toasts + 1; }));
        EXPECT_EQ(inserted, std::vector<int>{2});
        EXPECT_EQ(resets, 0);
        EXPECT_TRUE(favorites.isSelectedRow(0));
        EXPECT_EQ(favorites.listProxy()[0].id, selected.id);
        QObject::disconnect(r);
        QObject::disconnect(d);
        QObject::disconnect(i);
    }
}

// A search that keeps some of the shown proxies takes the others out row by
// row; the rows kept are the new reply's rows, so a removal from them finds
// its row in service order.
TEST_F(Favorites, ARowKeptThroughANarrowerReplyIsTheReplysRow) {
    favorites.setRowsForTesting({proxyRow(std::string("A"), std::string("10.0.0.1")),
                                 proxyRow(std::string("B"), std::string("10.0.0.2")),
                                 proxyRow(std::string("C"), std::string("10.0.0.3"))});
    int resets = 0;
    QObject::connect(&favorites, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const auto narrower = std::vector<ProxyModel>{proxyRow(std::string("B"), std::string("10.0.0.2"))};
    // The narrower set keeps only B; rows leave without a reset, and the shown B has the raw row's
    // uuid, so it is the new reply's row.
    favorites.setRowsForTesting(narrower);
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(favorites.listProxy().size(), 1u);
    EXPECT_EQ(favorites.listProxy()[0].uuid, favorites.listRawProxy()[0].uuid);

    scriptReply(paths::RemoveFavorite, 200, R"({"success":true,"message":"Removed"})");
    // Shown row 0 maps to raw row 0, so one successful removal empties both arrays.
    favorites.removeFavorite(0);
    EXPECT_TRUE(favorites.listProxy().empty());
    EXPECT_TRUE(favorites.listRawProxy().empty());
    EXPECT_TRUE(waitUntil([&] { return testbed.requestLog().forPath(paths::RemoveFavorite).size() == 1; }));
}

TEST_F(Favorites, TwoOverlappingRefusedRemovalsComeBackInTheServicesOrder) {
    favorites.setRowsForTesting({proxyRow(std::string("A"), std::string("10.0.0.1")),
                                 proxyRow(std::string("B"), std::string("10.0.0.2")),
                                 proxyRow(std::string("C"), std::string("10.0.0.3")),
                                 proxyRow(std::string("D"), std::string("10.0.0.4"))});
    // Both refused; the first removal's refusal comes back first.
    for (const auto delay : {std::chrono::milliseconds(300), std::chrono::milliseconds(700)}) {
        // Two refusal rules serving one request each, answered after 300 ms and after 700 ms.
        testbed::RestRule rule;
        rule.path = paths::RemoveFavorite;
        rule.times = 1;
        rule.kind = testbed::RestRule::Kind::RawBody;
        rule.status = 400;
        rule.body = R"({"success":false,"message":"Not now"})";
        rule.contentType = "application/json";
        rule.delay = delay;
        testbed.faults().addRestRule(rule);
    }
    favorites.removeFavorite(1);  // B
    // Waiting for B's request to reach the log keeps the two requests in order before C is
    // removed.
    ASSERT_TRUE(waitUntil([&] { return testbed.requestLog().forPath(paths::RemoveFavorite).size() == 1; }));
    // With B gone, shown index 1 is C.
    favorites.removeFavorite(1);  // C, while B's answer is on its way
    EXPECT_EQ(testing::idsOf(favorites.listRawProxy()), (std::vector<std::string>{"A", "D"}));
    // Once both refusals have toasted, within 5 seconds, B and C sit back between A and D in
    // service order in both arrays.
    ASSERT_TRUE(waitUntil([&] { return errorToasts().size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(testing::idsOf(favorites.listRawProxy()), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(testing::idsOf(favorites.listProxy()), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(Favorites, WithRepeatedIdsTheClickedRowLeavesBothArrays) {
    scriptReply(paths::RemoveFavorite, 200, R"({"success":true,"message":"Removed"})");
    favorites.setRowsForTesting({proxyRow(std::string("A"), std::string("10.0.0.1")),
                                 proxyRow(std::string("B"), std::string("10.0.0.2")),
                                 proxyRow(std::string("A"), std::string("10.0.0.3"))});
    favorites.sortByHeader(columnVariant(ProxyListEnum::proxyIp), kit::SortState::Down);
    ASSERT_EQ(favorites.listProxy()[0].ip, "10.0.0.3");
    favorites.removeFavorite(0);
    const auto ipsOf = [](const std::vector<ProxyModel>& rows) {
        std::vector<std::string> ips;
        for (const auto& row : rows) ips.push_back(row.ip.value_or("-"));
        return ips;
    };
    EXPECT_EQ(ipsOf(favorites.listRawProxy()), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(ipsOf(favorites.listProxy()), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
    ASSERT_TRUE(waitUntil([&] { return testbed.requestLog().forPath(paths::RemoveFavorite).size() == 1; }));
    // The request names only the id, A, though two rows carry it.
    EXPECT_EQ(testbed.requestLog().forPath(paths::RemoveFavorite)[0].parameters().at("proxyId"), "A");

    // A row without an id names no favourite: nothing is asked, nothing goes.
    favorites.setRowsForTesting({proxyRow(std::nullopt, std::string("10.0.0.9"))});
    favorites.removeFavorite(0);
    // Index 5 is past the only row, so it is ignored as well.
    favorites.removeFavorite(5);
    EXPECT_EQ(favorites.listRawProxy().size(), 1u);
    // The spin gives a stray request time to reach the log before it is counted.
    test::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(testbed.requestLog().forPath(paths::RemoveFavorite).size(), 1u);
}

// Notes match by id: both A rows take "both", the row without an id keeps "kept", an update
// without an id matches no row, and B stays without a note.
TEST_F(Favorites, ANoteUpdateMatchesPresentIdsOnlyAndIgnoresOtherPayloads) {
    auto a1 = proxyRow(std::string("A"), std::string("10.0.0.1"));
    auto noId = proxyRow(std::nullopt, std::string("10.0.0.2"));
    noId.note = "kept";
    auto a2 = proxyRow(std::string("A"), std::string("10.0.0.3"));
    favorites.setRowsForTesting({a1, noId, a2, proxyRow(std::string("B"))});

    auto update = proxyRow(std::string("A"));
    update.note = "both";
    shell::AppEvents::shared().post(QStringLiteral("onUpdateFavoriteNote"), noteUpdate(update));
    auto anonymous = proxyRow(std::nullopt);
    anonymous.note = "nobody";
    shell::AppEvents::shared().post(QStringLiteral("onUpdateFavoriteNote"), noteUpdate(anonymous));
    // The same update in the proxyRowVariant form, then a post with no payload; neither may change
    // the notes the first post set.
    shell::AppEvents::shared().post(QStringLiteral("onUpdateFavoriteNote"),
                                    {{QStringLiteral("proxyModel"), proxyRowVariant(update)}});
    shell::AppEvents::shared().post(QStringLiteral("onUpdateFavoriteNote"));

    const auto& raw = favorites.listRawProxy();
    EXPECT_EQ(raw[0].note, "both");
    EXPECT_EQ(raw[1].note, "kept");
    EXPECT_EQ(raw[2].note, "both");
    EXPECT_EQ(raw[3].note, std::nullopt);
}

TEST_F(Favorites, SigningOutClearsTheRowsAndDropsTheReplyInFlight) {
    fetch();
    ASSERT_FALSE(favorites.listProxy().empty());
    // The next fetch's reply is held 300 ms; signing out before it arrives must end loading and
    // empty the rows at once.
    delayNext(paths::ListFavorite, std::chrono::milliseconds(300));
    favorites.fetchList();
    shell::AppEvents::shared().post(QStringLiteral("onLogout"));
    EXPECT_FALSE(favorites.isLoading());
    EXPECT_TRUE(favorites.listProxy().empty());
    // 600 ms lets the held reply arrive; it must not refill either array.
    test::spin(std::chrono::milliseconds(600));
    EXPECT_TRUE(favorites.listProxy().empty());
    EXPECT_TRUE(favorites.listRawProxy().empty());
}

}  // namespace
}  // namespace zantaro::lists
