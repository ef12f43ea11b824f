// The Proxy list with the real core: "Forward all port" binds a batch of the
// service's proxies to the port range, every bound proxy leaves the list as
// the core reports it, and a client reaches a testbed destination through one
// of the ports.
#include "app/lists/core_fixture.h"
#include "lists/forward_merge.h"
#include "lists/proxy_list_view_model.h"

#include "testbed/destinations/destinations.h"

namespace zantaro::lists {
namespace {

using test::waitUntil;
using testing::fetchThroughProxy;
using namespace std::chrono_literals;

class ProxyListWithCore : public testing::ListWithCore {};

bool listed(const std::vector<models::ProxyModel>& rows, const std::optional<std::string>& id) {
    return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return sameId(row.id, id); });
}

TEST_F(ProxyListWithCore, ForwardingAllPortsBindsTheRangeAndTheBoundProxiesLeaveTheList) {
    ProxyListViewModel list;
    // What the screen does on the core's port updates.
    shell::AppEvents::shared().observe(QStringLiteral("portStateUpdate"), &list,
                                       [&](const QVariantMap& info) { list.portStateUpdated(info); });
    list.onAppear();
    list.fetchList();
    ASSERT_TRUE(waitUntil([&] { return !list.isLoading(); }, 10s));
    ASSERT_FALSE(list.listProxy().empty());
    const auto page = list.listRawProxy();

    list.didRightClickRow(0, 40, 50);
    ASSERT_TRUE(list.isShowPopupSelect());
    const auto& menu = list.contentMenu();
    auto all = std::find_if(menu.begin(), menu.end(),
                            [](const auto& entry) { return entry.title == QStringLiteral("Forward all port"); });
    ASSERT_NE(all, menu.end());
    list.onSelectContentMenu(all->toVariant());
    EXPECT_TRUE(shell::GlobalAppStates::shared().isShowLoading());

    ASSERT_TRUE(waitUntil([] { return readForwardList().size() == 3; }, 20s)) << "the core never bound the range";
    ASSERT_TRUE(waitUntil([] { return !shell::GlobalAppStates::shared().isShowLoading(); }, 10s));
    EXPECT_TRUE(errorToasts().isEmpty());

    const auto forwards = readForwardList();
    ASSERT_TRUE(waitUntil([&] {
        return std::none_of(forwards.begin(), forwards.end(),
                            [&](const auto& forward) { return listed(list.listRawProxy(), forward.originId); });
    }, 5s)) << "a bound proxy is still listed";
    std::set<int64_t> ports;
    for (const auto& forward : forwards) {
        ASSERT_TRUE(forward.originId);
        EXPECT_TRUE(listed(page, forward.originId)) << "bound a proxy the page did not show";
        ports.insert(forward.index.value_or(0));
    }
    EXPECT_EQ(ports, (std::set<int64_t>{start, start + 1, start + 2}));
    EXPECT_EQ(list.listRawProxy().size(), page.size() - forwards.size());
    EXPECT_EQ(list.listProxy().size(), list.listRawProxy().size());
    EXPECT_TRUE(shell::GlobalAppStates::shared().needRefreshTotay());

    const QByteArray body = fetchThroughProxy(start + 1, QStringLiteral("http://%1/").arg(testbed::names::Http));
    EXPECT_EQ(body.toStdString(), testbed::HttpRootBody);
}

}  // namespace
}  // namespace zantaro::lists
