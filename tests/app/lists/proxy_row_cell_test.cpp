// The table row's rules without a window: the text of each column, the
// refund window (a minute from issue, never for a pending proxy) on an
// injected clock, and the refund button's states through a refund.
#include "app/lists/list_fixture.h"
#include "app/lists/proxy_rows.h"
#include "lists/proxy_cell_text.h"
#include "lists/proxy_row_variant.h"
#include "lists/refund_button_state.h"
#include "lists/refund_window.h"

#include "shell/base/app_events.h"
#include "shell/state/global_app_states.h"

namespace zantaro::lists {
namespace {

using testing::proxyRow;

// The row fills every column, so each column's text can be checked against a known value.
models::ProxyModel fullRow() {
    models::ProxyModel row = proxyRow(std::string("p1"), std::string("203.0.113.7"));
    row.countryCode = "US";
    row.countryName = "United States";
    row.state = "Texas";
    row.city = "Austin";
    row.zipCode = "73301";
    row.isp = "Example Net";
    row.isOnline = true;
    row.isFavorite = true;
    row.ping = 42;
    row.port = "20001";
    row.note = "work";
    return row;
}

// Each column is checked on a full row, an empty row and no row at all. A missing ping shows "0",
// and the online and favorite columns have no text.
TEST(ProxyCellText, EachColumnShowsItsValueAndMissingValuesShowEmptyOrZero) {
    struct Case {
        ProxyListEnum column;
        const char* full;
        const char* empty;
    };
    const Case cases[] = {
        {ProxyListEnum::proxyIp, "203.0.113.7", ""}, {ProxyListEnum::ping, "42", "0"},
        {ProxyListEnum::country, "US", ""},          {ProxyListEnum::state, "Texas", ""},
        {ProxyListEnum::city, "Austin", ""},         {ProxyListEnum::zip, "73301", ""},
        {ProxyListEnum::isp, "Example Net", ""},     {ProxyListEnum::localPort, "20001", ""},
        {ProxyListEnum::note, "work", ""},           {ProxyListEnum::online, "", ""},
        {ProxyListEnum::favorite, "", ""},
    };
    // proxyRowVariant turns the model into the QVariantMap that proxyCellText reads.
    const QVariantMap full = proxyRowVariant(fullRow());
    const QVariantMap empty = proxyRowVariant(models::ProxyModel{});
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.column));
        EXPECT_EQ(proxyCellText(c.column, full), QString::fromUtf8(c.full));
        EXPECT_EQ(proxyCellText(c.column, empty), QString::fromUtf8(c.empty));
        EXPECT_EQ(proxyCellText(c.column, {}), QString::fromUtf8(c.empty)) << "no row at all";
    }
}

TEST(ProxyCellText, MarksAndSameProxyFollowTheRowsFlagsAndIds) {
    const QVariant full = proxyRowVariant(fullRow());
    const QVariant bare = proxyRowVariant(models::ProxyModel{});
    EXPECT_TRUE(ProxyCell::isOnline(full));
    EXPECT_TRUE(ProxyCell::isFavorite(full));
    EXPECT_FALSE(ProxyCell::isOnline(bare));
    EXPECT_FALSE(ProxyCell::isFavorite(QVariant()));
    // Each column maps to a cell kind, and the plain columns share "text".
    EXPECT_EQ(ProxyCell::kind(static_cast<int>(ProxyListEnum::favorite)), QStringLiteral("favorite"));
    EXPECT_EQ(ProxyCell::kind(static_cast<int>(ProxyListEnum::online)), QStringLiteral("online"));
    EXPECT_EQ(ProxyCell::kind(static_cast<int>(ProxyListEnum::ping)), QStringLiteral("text"));

    models::ProxyModel other = fullRow();
    other.note = "changed";
    // sameProxy compares only id and ip. So two bare rows match, but a bare row and an empty
    // variant do not.
    EXPECT_TRUE(ProxyCell::sameProxy(full, proxyRowVariant(other))) << "only id and ip count";
    other.ip = "198.51.100.1";
    EXPECT_FALSE(ProxyCell::sameProxy(full, proxyRowVariant(other)));
    EXPECT_TRUE(ProxyCell::sameProxy(bare, proxyRowVariant(models::ProxyModel{})));
    EXPECT_FALSE(ProxyCell::sameProxy(bare, QVariant()));
}

TEST(RefundWindow, OpenForAMinuteFromIssueAndNeverForAPendingProxy) {
    const double now = 1'800'000'000.0;
    // One pending row has an id and the other has none. The last case checks that a missing id
    // does not match the row without one.
    const std::vector<models::ProxyModel> pending{proxyRow(std::string("pending")), proxyRow(std::nullopt)};
    struct Case {
        const char* name;
        std::optional<std::string> id;
        std::optional<int64_t> createdAt;
        bool open;
    };
    // 59 s is open and 60 s is closed, so the window is shorter than a minute. A future issue time
    // counts as open.
    const Case cases[] = {
        {"59 s after issue", "p", int64_t(now) - 59, true},
        {"60 s after issue", "p", int64_t(now) - 60, false},
        {"no issue time", "p", std::nullopt, false},
        {"issued in the future", "p", int64_t(now) + 30, true},
        {"pending", "pending", int64_t(now) - 5, false},
        {"no id matches no pending id", std::nullopt, int64_t(now) - 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refundWindowOpen(c.id, c.createdAt, pending, now), c.open);
    }
    // The clock reads fractions of a second.
    EXPECT_TRUE(refundWindowOpen(std::string("p"), int64_t(now) - 59, {}, now + 0.5));
    EXPECT_FALSE(refundWindowOpen(std::string("p"), int64_t(now) - 59, {}, now + 1.0));
}

class RefundButton : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // The injected clock returns `now`, so a test moves time by changing that field.
        RefundButtonState::setClockForTesting([this] { return now; });
        // Each test starts with no refund counted as running.
        shell::GlobalAppStates::shared().setIsRefund(false);
    }
    void TearDown() override {
        // The clock is cleared so that later tests read the real time.
        RefundButtonState::setClockForTesting({});
        ListTest::TearDown();
    }

    QVariantMap rowIssuedAgo(const std::string& id, double seconds) const {
        models::ProxyModel row = proxyRow(id, std::string("203.0.113.7"));
        // createdAt is whole seconds, so the fraction of `now - seconds` is dropped.
        row.createdAt = static_cast<int64_t>(now - seconds);
        return proxyRowVariant(row);
    }

    static void result(const char* name, const QVariant& proxyId) {
        // A refund result is posted as an app event whose "proxyId" names the proxy it ends.
        shell::AppEvents::shared().post(QString::fromLatin1(name), {{QStringLiteral("proxyId"), proxyId}});
    }

    double now = 1'800'000'000.0;
};

TEST_F(RefundButton, TheWindowRuleRunsWhenTheCellShowsAnotherProxyOnly) {
    RefundButtonState state;
    state.setIsTodayList(true);
    state.setRow(rowIssuedAgo("a", 10));
    EXPECT_TRUE(state.isShowRefund());

    now += 60;  // the same proxy, drawn again, keeps its button
    // The same id is drawn again, so the earlier result is kept even though the row is now 70 s
    // old.
    state.setRow(rowIssuedAgo("a", 70));
    EXPECT_TRUE(state.isShowRefund());

    // Another proxy runs the window rule again, and 70 s is closed.
    state.setRow(rowIssuedAgo("b", 70));
    EXPECT_FALSE(state.isShowRefund());
}

TEST_F(RefundButton, OnlyTheTodayListOffersARefundAndNotForAPendingProxy) {
    RefundButtonState favourites;
    // Without setIsTodayList the cell never offers a refund.
    favourites.setRow(rowIssuedAgo("a", 1));
    EXPECT_FALSE(favourites.isShowRefund());

    models::ProxyResult pending;
    pending.proxies.emplace().push_back(proxyRow(std::string("a")));
    shell::AppDataManager::shared().setProxyRefundError(pending);
    RefundButtonState today;
    today.setIsTodayList(true);
    today.setRow(rowIssuedAgo("a", 1));
    // "a" is pending, so it has no button. "b" is not pending and gets one.
    EXPECT_FALSE(today.isShowRefund());
    today.setRow(rowIssuedAgo("b", 1));
    EXPECT_TRUE(today.isShowRefund());
}

TEST_F(RefundButton, TheRingTurnsUntilTheResultForItsOwnProxy) {
    for (const char* name : {shell::notification::onRefundDone, shell::notification::onRefundFail}) {
        SCOPED_TRACE(name);
        RefundButtonState state;
        state.setIsTodayList(true);
        state.setRow(rowIssuedAgo("a", 5));
        ASSERT_TRUE(state.beginRefund());
        // The global refund flag set before refundAsked marks the request as out, and the ring
        // starts.
        shell::GlobalAppStates::shared().setIsRefund(true);  // the request is out
        state.refundAsked();
        EXPECT_TRUE(state.showProgress() && state.isShowRefundProcess());

        // A result for another id, or an id that is no text, leaves the ring turning.
        result(name, QStringLiteral("b"));
        result(name, 7);
        EXPECT_TRUE(state.showProgress() && state.isShowRefundProcess()) << "another proxy's result";

        result(name, QStringLiteral("a"));
        EXPECT_FALSE(state.isShowRefund() || state.showProgress() || state.isShowRefundProcess());
        // The flag is cleared so that the next loop starts with no refund running.
        shell::GlobalAppStates::shared().setIsRefund(false);
    }
}

TEST_F(RefundButton, AClickWhileAnotherRefundRunsDoesNothing) {
    RefundButtonState state;
    state.setIsTodayList(true);
    state.setRow(rowIssuedAgo("a", 5));
    shell::GlobalAppStates::shared().setIsRefund(true);
    // While another refund runs, beginRefund refuses. The button stays and no ring starts.
    EXPECT_FALSE(state.beginRefund());
    EXPECT_FALSE(state.showProgress() || state.isShowRefundProcess());
    EXPECT_TRUE(state.isShowRefund());
}

TEST_F(RefundButton, TheRingStopsOnEveryEndOfTheRefund) {
    RefundButtonState state;
    state.setIsTodayList(true);
    state.setRow(rowIssuedAgo("a", 5));

    // A refund that never started (the list refused it before any request).
    ASSERT_TRUE(state.beginRefund());
    // The flag is false when refundAsked comes, so no request went out and the ring stops at once.
    state.refundAsked();
    EXPECT_FALSE(state.showProgress() || state.isShowRefundProcess());

    // A request that ended without a result for this proxy.
    ASSERT_TRUE(state.beginRefund());
    shell::GlobalAppStates::shared().setIsRefund(true);
    state.refundAsked();
    ASSERT_TRUE(state.showProgress());
    // Clearing the flag ends the ring even though no result came for this proxy.
    shell::GlobalAppStates::shared().setIsRefund(false);
    EXPECT_FALSE(state.showProgress() || state.isShowRefundProcess());
}

}  // namespace
}  // namespace zantaro::lists
