// The Today list with the real core: a proxy forwarded from the list's menu
// carries traffic to a testbed destination through its local port, and the
// row then shows that port. Real time throughout, as the application runs.
#include "app/lists/core_fixture.h"
#include "lists/today_list_view_model.h"

#include "testbed/destinations/destinations.h"

#include <algorithm>

namespace zantaro::lists {
namespace {

using test::waitUntil;
using testing::fetchThroughProxy;
using namespace std::chrono_literals;

class TodayWithCore : public testing::ListWithCore {};

TEST_F(TodayWithCore, AProxyForwardedFromTheMenuCarriesTrafficAndItsRowShowsThePort) {
    TodayListViewModel today;
    today.onAppear();
    today.fetchList();
    ASSERT_TRUE(waitUntil([&] { return !today.isLoading(); }, 10s));
    const auto& rows = today.listProxy();
    auto online = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.isOnline == true; });
    ASSERT_NE(online, rows.end());
    const int index = static_cast<int>(online - rows.begin());
    const std::string id = online->id.value();
    EXPECT_EQ(online->port, std::nullopt);

    // Right click on the row, then the range's first port.
    today.didRightClickRow(index, 40, 50);
    ASSERT_TRUE(today.isShowPopupSelect());
    const auto group = today.contentMenu().front();
    ASSERT_FALSE(group.child.isEmpty());
    EXPECT_EQ(group.child.front().title, QStringLiteral("%1(Free)").arg(start));
    today.onSelectContentMenu(group.child.front().toVariant());
    EXPECT_TRUE(shell::GlobalAppStates::shared().isShowLoading());

    auto& forwarded = shell::AppDataManager::shared().listTodayProxyForward;
    const auto bound = [&] {
        return std::any_of(forwarded.begin(), forwarded.end(), [&](const auto& proxy) { return proxy.id == id; });
    };
    ASSERT_TRUE(waitUntil(bound, 20s))
        << "the core never bound the proxy";
    ASSERT_TRUE(waitUntil([] { return !shell::GlobalAppStates::shared().isShowLoading(); }, 5s));
    EXPECT_TRUE(errorToasts().isEmpty());

    const QByteArray body = fetchThroughProxy(start, QStringLiteral("http://%1/").arg(testbed::names::Http));
    EXPECT_EQ(body.toStdString(), testbed::HttpRootBody);

    // What the screen does on the core's port update.
    today.refreshForwardedPorts();
    const auto shown = std::find_if(today.listProxy().begin(), today.listProxy().end(),
                                    [&](const auto& row) { return row.id == id; });
    ASSERT_NE(shown, today.listProxy().end());
    EXPECT_EQ(shown->port, std::to_string(start));
}

}  // namespace
}  // namespace zantaro::lists
