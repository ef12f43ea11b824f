// The online state of a forwarded port, from the real core to the window's
// application: every change the core reports arrives at once as a port-state
// update, after which the forward list the window reads shows it, also the
// one a port check makes when it finds a port back online.
#include "app/shell/shell_fixture.h"
#include "app/support/qt_wait.h"
#include "service/models/forward_models.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/settings_store.h"
#include "zantaro_core.h"

#include "mgr/registry.h"

#include "support/free_ports.h"
#include "testbed/testbed.h"

namespace zantaro::shell {
namespace {

using test::waitUntil;

class OnlineStateTest : public test::ShellTest {
protected:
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

    // What the window shows for `port`: the "online" value of its forward as
    // read when the last port-state update arrived, or nothing before any.
    std::optional<bool> onlineInTable(int64_t port) {
        std::optional<bool> online;
        const std::string list = SZantaroCore::shared().getListForward().toStdString();
        for (const auto& forward : models::ProxyForwardModel::decodeListFromString(list)) {
            if (forward.index == port) online = forward.isOnline;
        }
        return online;
    }

    // Reads the forward list only when the core reports a port-state change,
    // as the window does; polling would hide a change the core never reported.
    void observeUpdates() {
        AppEvents::shared().observe(QString::fromLatin1(notification::portStateUpdate), &observer,
                                    [this](const QVariantMap&) { shown[start] = onlineInTable(start); });
    }

    QObject observer;
    std::map<int64_t, std::optional<bool>> shown;

    testbed::Testbed testbed;
    SocketPacketHandler handler;
    TcpSocketServer server;
    int64_t start = 0;
};

TEST_F(OnlineStateTest, EveryOnlineChangeTheCoreReportsReachesThePortTable) {
    observeUpdates();
    const auto& proxy = testbed.proxyOnUpstream(1);
    ASSERT_TRUE(SZantaroCore::shared().createLocal(start, QString::fromStdString(proxy.id), QStringLiteral("US"),
                                                   QString::number(proxy.plan)));
    ASSERT_TRUE(waitUntil([&] { return shown[start] == true; }, std::chrono::seconds(20)))
        << "the new forward never showed online";

    // The upstream failed: the core reports the port offline.
    core::UpdateOnProxyState(start, false);
    EXPECT_TRUE(waitUntil([&] { return shown[start] == false; }));

    // A port check finds it working again; the table follows at once, with
    // no timer of the application's running in this test.
    ASSERT_EQ(TestHost(start), 1);
    EXPECT_TRUE(waitUntil([&] { return shown[start] == true; }))
        << "the port table still shows the checked port offline";
}

}  // namespace
}  // namespace zantaro::shell
