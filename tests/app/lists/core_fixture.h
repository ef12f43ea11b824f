// What the lists' tests with the real core share: a free port range for the
// forwards, the app channel to the core, a signed-in core with the testbed's
// settings, and curl through a forwarded port. Real time throughout, as the
// application runs.
#pragma once

#include "list_fixture.h"

#include "support/free_ports.h"

#include "app_setting.h"
#include "tcp_socket_server.h"
#include "zantaro_core.h"

#include <QProcess>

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

class ListWithCore : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        start = test::findFreePortRange(3);
        ASSERT_NE(start, 0);
        shell::settings::write(shell::settings::startPort, start);
        shell::settings::write(shell::settings::limitPort, 3);
        shell::settings::write(shell::settings::httpPort, test::findFreePortRange(1));
        saveDemoSignIn();

        server.setDelegate(&handler);
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(shell::SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
        ASSERT_TRUE(test::waitUntil([&] { return server.hasClient(); }));
        shell::AppDataManager::shared().pushAuthToCore();
        ASSERT_TRUE(shell::AppSetting::shared().handSettingsToCore());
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
