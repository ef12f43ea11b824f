// The forwarded-ports table with the real core and the testbed: three
// proxies forwarded to the range, one of their upstreams refusing the
// connectivity check; "Test" marks two online and one offline, and "Free"
// stops one port's proxy. Real time throughout, as the application runs.
#include "app/lists/core_fixture.h"
#include "home/proxy_forward_list_view_model.h"

namespace zantaro::home {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

using lists::testing::acceptsClients;

class ForwardListWithCore : public lists::testing::ListWithCore {
protected:
    void forwardThree() { forwardOnePerUpstream(3); }
};

TEST_F(ForwardListWithCore, TestMarksEachPortAndFreeStopsOne) {
    forwardThree();
    // The second proxy's upstream refuses the connectivity check.
    testbed.faults().addConnectRule({.server = 1, .host = testbed::names::ConnectivityTest, .rep = 0x05});

    ProxyForwardListViewModel model;
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.testLen(), 3);
    for (const auto& row : model.listItemShow()) {
        EXPECT_EQ(row.status, models::PortState::used);
        EXPECT_TRUE(row.bindIp);
    }

    model.testProxies();
    EXPECT_TRUE(model.isTesting());
    ASSERT_TRUE(waitUntil([&] { return model.isTestDone(); }, 60s));
    const auto& rows = model.listItemShow();
    EXPECT_TRUE(rows[0].isOnline);
    EXPECT_FALSE(rows[1].isOnline);
    EXPECT_TRUE(rows[2].isOnline);
    for (const auto& row : rows) EXPECT_FALSE(row.isLoading);

    const size_t reloads = events.named(shell::notification::needRefreshToday).size();
    model.freePort(2);
    ASSERT_TRUE(waitUntil([&] { return model.listItemShow()[2].status == models::PortState::free; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return !model.listItemShow()[2].bindIp; }, 10s));
    // The lists' reload is asked once the kill has run on the core-call
    // thread, which the core's own word on the port may come before.
    EXPECT_TRUE(waitUntil([&] { return events.named(shell::notification::needRefreshToday).size() > reloads; }, 10s));
    EXPECT_EQ(events.named(shell::notification::needRefreshToday).size(), reloads + 1);
    // The core closes the listener some seconds after the kill returned.
    EXPECT_TRUE(waitUntil([&] { return !acceptsClients(start + 2); }, 30s)) << "the freed port still accepts clients";
    EXPECT_TRUE(acceptsClients(start));
    EXPECT_EQ(model.testLen(), 2);
}

}  // namespace
}  // namespace zantaro::home
