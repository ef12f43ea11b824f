// The Today list with the real core: a proxy forwarded from the list's menu
// carries traffic to a testbed destination through its local port, and the
// row then shows that port. Real time throughout, as the application runs.
#include "list_fixture.h"
#include "today_list_view_model.h"

#include "app_setting.h"
#include "tcp_socket_server.h"
#include "zantaro_core.h"

#include "testbed/destinations/destinations.h"

#include <QProcess>
#include <algorithm>
#include <QTcpServer>

namespace zantaro::lists {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// `count` consecutive ports that nothing listens on now.
qint64 freePortRange(int count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) continue;
        const qint64 first = probe.serverPort();
        probe.close();
        if (first + count > 65535) continue;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            QTcpServer other;
            free = other.listen(QHostAddress::LocalHost, static_cast<quint16>(first + i));
        }
        if (free) return first;
    }
    return 0;
}

// What curl fetches through the SOCKS5 proxy on `port`.
QByteArray fetchThroughProxy(qint64 port, const QString& url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                        QStringLiteral("--socks5-hostname"),
                                        QStringLiteral("127.0.0.1:%1").arg(port), url});
    if (!curl.waitForFinished(15000)) return {};
    return curl.readAllStandardOutput() + curl.readAllStandardError();
}

class TodayWithCore : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        start = freePortRange(3);
        ASSERT_NE(start, 0);
        shell::settings::write(shell::settings::startPort, start);
        shell::settings::write(shell::settings::limitPort, 3);
        shell::settings::write(shell::settings::httpPort, freePortRange(1));
        saveDemoSignIn();

        server.setDelegate(&handler);
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(shell::SZantaroCore::shared().startTcpComunicate(server.port(), handler.token()));
        ASSERT_TRUE(waitUntil([&] { return server.hasClient(); }));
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
    ASSERT_TRUE(waitUntil([&] { return std::any_of(forwarded.begin(), forwarded.end(), [&](const auto& p) { return p.id == id; }); }, 20s))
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
