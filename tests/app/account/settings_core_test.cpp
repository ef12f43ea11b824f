// The settings model with the real core and the testbed: proxy
// authentication decides which clients a forwarded port serves, and the port
// check reports the ports another program holds. Real time throughout.
#include "account/settings_view_model.h"
#include "app/lists/core_fixture.h"
#include "port_listeners.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/proxy_login_secret.h"
#include "support/other_account.h"

#include <unistd.h>

namespace zantaro::account {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// What curl fetches through the SOCKS5 proxy on `port`, logging in as `login`
// ("user:password").
QByteArray fetchWithLogin(qint64 port, const QString& login, const QString& url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("10"), QStringLiteral("--proxy"),
                QStringLiteral("socks5h://%1@127.0.0.1:%2").arg(login).arg(port), url});
    if (!curl.waitForFinished(15000)) return {};
    return curl.readAllStandardOutput() + curl.readAllStandardError();
}

class SettingsWithCore : public lists::testing::ListWithCore {
protected:
    // The password saved off the ordered core calls, then the login handed
    // to the core on them.
    static void waitForLoginHandOver() {
        shell::settings::waitForLoginSaves(30s);
        shell::waitForCoreOrder();
    }

    void forwardOne(qint64 port) {
        const auto& proxy = testbed.proxyOnUpstream(0);
        bool done = false;
        shell::SZantaroState::shared().forwardProxyToPort(
            port, QString::fromStdString(proxy.id), QString::fromStdString(proxy.countryCode),
            QString::number(proxy.plan), [&done](std::optional<QString> error, std::optional<QString>) {
                EXPECT_FALSE(error) << error->toStdString();
                done = true;
            });
        ASSERT_TRUE(waitUntil([&] { return done; }, 30s)) << "the core never bound the proxy";
    }

    const QString page = QStringLiteral("http://%1/").arg(testbed::names::Http);
    const std::string served = testbed::HttpRootBody;
};

TEST_F(SettingsWithCore, AuthenticationOnServesOnlyClientsWithTheLogin) {
    // The start-up hands the refresh settings over, which puts the core's
    // authentication check in place.
    shell::SZantaroCore::shared().setRenewSetting(50, 0);
    forwardOne(start);
    ASSERT_EQ(lists::testing::fetchThroughProxy(start, page).toStdString(), served);

    SettingsViewModel model;
    model.setUsername(QStringLiteral("alice"));
    model.setPassword(QStringLiteral("s3cret"));
    model.setAuthenProxy(true);
    waitForLoginHandOver();
    ASSERT_TRUE(model.isAuthenProxy());

    EXPECT_NE(lists::testing::fetchThroughProxy(start, page).toStdString(), served) << "served without the login";
    EXPECT_NE(fetchWithLogin(start, QStringLiteral("alice:wrong"), page).toStdString(), served);
    EXPECT_EQ(fetchWithLogin(start, QStringLiteral("alice:s3cret"), page).toStdString(), served);

    model.setAuthenProxy(false);
    waitForLoginHandOver();
    EXPECT_EQ(lists::testing::fetchThroughProxy(start, page).toStdString(), served);
}

TEST_F(SettingsWithCore, ThePortCheckReportsThePortsAsTheyAre) {
    // The core keeps the free ports of its range reserved, so another
    // program's port is taken before the core sees a new range.
    start = test::findFreePortRange(3);
    ASSERT_NE(start, 0);
    const test::ListenerInAChild held(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(start + 1));
    ASSERT_TRUE(held.listening());
    shell::settings::write(shell::settings::startPort, start);
    ASSERT_TRUE(shell::settings::handToCore(shell::settings::CoreSettings::portRange));
    rebuildPortTable();
    forwardOne(start);  // ours: usable

    SettingsViewModel model;
    ASSERT_EQ(model.beginPort(), QString::number(start));
    ASSERT_EQ(model.portNumber(), "3");
    model.savePorts();
    ASSERT_TRUE(waitUntil([&] { return model.childPortItems().size() == 3; }, 20s));
    EXPECT_EQ(model.childPortItems(), (QStringList{QStringLiteral("Port %1 can be used").arg(start),
                                                   QStringLiteral("Port %1 can not be used: held by %2 (pid %3)")
                                                       .arg(start + 1)
                                                       .arg(QString::fromStdString(net::programName(held.pid())))
                                                       .arg(held.pid()),
                                                   QStringLiteral("Port %1 can be used").arg(start + 2)}));
}

}  // namespace
}  // namespace zantaro::account
