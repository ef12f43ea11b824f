// What the lists' tests with the real core share: a free port range for the
// forwards, the app channel to the core, a signed-in core with the testbed's
// settings, and curl through a forwarded port. Real time throughout, as the
// application runs.
#pragma once

#include "app/lists/list_fixture.h"

#include "support/free_ports.h"

#include "shell/core_link/core_settings.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/app_setting.h"
#include "shell/state/local_api_service.h"
#include "zantaro_core.h"

#include <QProcess>
#include <QTcpSocket>

#include <string>
#include <vector>

namespace zantaro::lists::testing {

// What curl fetches through the SOCKS5 proxy on `port`.
inline QByteArray fetchThroughProxy(qint64 port, const QString& url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                        QStringLiteral("--socks5-hostname"),
                                        QStringLiteral("127.0.0.1:%1").arg(port), url});
    if (!curl.waitForFinished(15000)) return {};
    return curl.readAllStandardOutput() + curl.readAllStandardError();
}

// Whether something accepts TCP connections on 127.0.0.1:`port`.
inline bool acceptsClients(qint64 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(2000);
}

class ListWithCore : public ListTest {
protected:
    // The first proxy of each of the first `count` upstreams, one per port
    // from the range's start, forwarded and listening; their ids in order.
    std::vector<std::string> forwardOnePerUpstream(size_t count) {
        std::vector<std::string> ids;
        size_t done = 0;
        for (size_t i = 0; i < count; ++i) {
            const auto& proxy = testbed.proxyOnUpstream(i);
            ids.push_back(proxy.id);
            shell::SZantaroState::shared().forwardProxyToPort(
                start + static_cast<qint64>(i), QString::fromStdString(proxy.id),
                QString::fromStdString(proxy.countryCode), QString::number(proxy.plan),
                [&done](std::optional<QString> error, std::optional<QString>) {
                    EXPECT_FALSE(error) << error->toStdString();
                    ++done;
                });
        }
        EXPECT_TRUE(test::waitUntil([&] { return done == count; }, std::chrono::seconds(30)))
            << "the core never bound the proxies";
        for (size_t i = 0; i < count; ++i) EXPECT_TRUE(acceptsClients(start + static_cast<qint64>(i))) << i;
        rebuildPortTable();
        return ids;
    }

    void SetUp() override {
        ListTest::SetUp();
        start = test::findFreePortRange(3);
        ASSERT_NE(start, 0);
        shell::settings::write(shell::settings::startPort, start);
        shell::settings::write(shell::settings::limitPort, 3);
        shell::settings::write(shell::settings::httpPort, test::findFreePortRange(1));
        saveDemoSignIn();

        handler.setApiStartErrorsTold([] { return shell::LocalApiService::shared().reportsStartErrors(); });
        handler.setApiStateFollower(
            [](const shell::SZantaroCore::HttpState& state) { shell::LocalApiService::shared().follow(state); });
        server.setDelegate(&handler);
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(shell::SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
        ASSERT_TRUE(test::waitUntil([&] { return server.hasClient(); }));
        shell::AppDataManager::shared().pushAuthToCore();
        ASSERT_TRUE(shell::settings::handToCore(shell::settings::CoreSettings::portRange));
        rebuildPortTable();
    }

    void TearDown() override {
        shell::SZantaroCore::shared().stopAll();
        shell::SZantaroCore::shared().stopHttp();
        StopComunicate();
        ListTest::TearDown();
    }

    qint64 start = 0;
    shell::SocketPacketHandler handler;
    shell::TcpSocketServer server;
};

}  // namespace zantaro::lists::testing
