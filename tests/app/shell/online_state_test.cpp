// The online state of a forwarded port, from the real core to the window's
// port table: every change the core reports reaches the table at once, also
// the one a port check makes when it finds a port back online.
#include "app_events.h"
#include "home_placeholder_model.h"
#include "qt_wait.h"
#include "settings_store.h"
#include "shell_fixture.h"
#include "socket_packet_handler.h"
#include "szantaro_core.h"
#include "tcp_socket_server.h"
#include "zantaro_core.h"

#include "mgr/refresh.h"

#include "support/free_ports.h"
#include "testbed/testbed.h"

namespace zantaro::shell {
namespace {

using test::waitUntil;

class OnlineStateTest : public test::ShellTest {
protected:
    OnlineStateTest() { ::setenv("ZANTARO_SECRETS_BACKEND", "file", 1); }

    void SetUp() override {
        ShellTest::SetUp();
        testbed.start();
        server.setDelegate(&handler);
        ASSERT_TRUE(server.start(0));
        auto& core = SZantaroCore::shared();
        ASSERT_TRUE(core.startTcpComunicate(server.port(), handler.token()));
        ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));

        start = test::findFreePortRange(2);
        ASSERT_NE(start, 0);
        settings::write(settings::startPort, start);
        settings::write(settings::limitPort, 2);
        ASSERT_TRUE(core.setSetting(start, 2, QStringLiteral("127.0.0.1:%d"), true, true));
        core.setApiHostURL(QString::fromStdString(testbed.restBaseUrl()));
        const auto& demo = testbed.demoAccount();
        core.setApiToken(QString::fromStdString(demo.accessToken), QString::fromStdString(demo.refreshToken),
                         QStringLiteral(R"({"deviceOs":"Linux"})"));
    }

    void TearDown() override {
        SZantaroCore::shared().stopAll();
        StopComunicate();
        testbed.stop();
        ShellTest::TearDown();
    }

    // The table's row of `port`: its "online" value, or nothing while it has none.
    std::optional<bool> onlineInTable(const HomePlaceholderModel& table, int64_t port) {
        for (const QVariant& row : table.forwards()) {
            const QVariantMap map = row.toMap();
            if (map.value(QStringLiteral("port")).toLongLong() == port) return map.value(QStringLiteral("online")).toBool();
        }
        return std::nullopt;
    }

    testbed::Testbed testbed;
    SocketPacketHandler handler;
    TcpSocketServer server;
    int64_t start = 0;
};

TEST_F(OnlineStateTest, EveryOnlineChangeTheCoreReportsReachesThePortTable) {
    HomePlaceholderModel table;
    const auto& proxy = testbed.proxyOnUpstream(1);
    ASSERT_TRUE(SZantaroCore::shared().createLocal(start, QString::fromStdString(proxy.id), QStringLiteral("US"),
                                                   QString::number(proxy.plan)));
    ASSERT_TRUE(waitUntil([&] { return onlineInTable(table, start) == true; }, std::chrono::seconds(20)))
        << "the new forward never showed online";

    // The upstream failed: the core reports the port offline.
    core::UpdateOnProxyState(start, false);
    EXPECT_TRUE(waitUntil([&] { return onlineInTable(table, start) == false; }));

    // A port check finds it working again; the table follows at once, with
    // no timer of the application's running in this test.
    ASSERT_EQ(TestHost(start), 1);
    EXPECT_TRUE(waitUntil([&] { return onlineInTable(table, start) == true; }))
        << "the port table still shows the checked port offline";
}

}  // namespace
}  // namespace zantaro::shell
