// The screens follow the core whatever changes it: the local API frees ports
// and moves the range while the forwarded-ports list, the logo's pulse, the
// right-click menu and the Today list's port column are open, driven with
// curl as a script would. With them, what the core's life asks of the shell:
// an address the local API cannot serve on gives way to the one that served,
// and an expired session keeps its forwards for the next sign-in. Against
// the real core and the testbed.
#include "app/lists/core_fixture.h"
#include "app/lists/proxy_rows.h"
#include "home/home_left_menu_model.h"
#include "home/home_types.h"
#include "home/home_view_model.h"
#include "home/proxy_forward_list_view_model.h"
#include "lists/list_screen_controller.h"
#include "lists/today_list_view_model.h"

#include "private_file.h"
#include "shell/base/l10n.h"
#include "shell/state/account_sign_in.h"
#include "shell/state/kept_forwards.h"

#include "support/free_ports.h"

namespace zantaro::home {
namespace {

using models::PortState;
using test::waitUntil;
using namespace std::chrono_literals;

using lists::testing::acceptsClients;

class ScreensFollowCore : public lists::testing::ListWithCore {
protected:
    void SetUp() override {
        ListWithCore::SetUp();
        ASSERT_TRUE(waitUntil([&] { return acceptsClients(apiPort()); }, 10s)) << "the local API never started";
    }

    static qint64 apiPort() { return shell::settings::read(shell::settings::httpPort); }

    // What the local API answers to `line` (the part after "/api/").
    static QByteArray api(const QString& line) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                            QStringLiteral("http://127.0.0.1:%1/api/%2").arg(apiPort()).arg(line)});
        // The event loop keeps turning meanwhile: the core's packets arrive as they would.
        waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 25s);
        return curl.readAllStandardOutput() + curl.readAllStandardError();
    }

    std::vector<std::string> forwardThree() { return forwardOnePerUpstream(3); }

    static const models::ProxyForwardItem* rowFor(const ProxyForwardListViewModel& model, qint64 port) {
        for (const auto& row : model.listItemShow()) {
            if (row.port == std::to_string(port)) return &row;
        }
        return nullptr;
    }

    static std::string describe(const ProxyForwardListViewModel& model) {
        std::string text;
        for (const auto& row : model.listItemShow()) {
            text += row.port.value_or("?") + ":" + std::string(models::portStateText(row.status)) +
                    (row.bindIp ? "(" + *row.bindIp + ") " : " ");
        }
        return text;
    }

    static bool pulses() { return shell::GlobalAppStates::shared().isProxyStarted(); }

    // Whether each of the first `count` ports of the range serves, or none does.
    bool allServe(qint64 count) const {
        for (qint64 port = start; port < start + count; ++port) {
            if (!acceptsClients(port)) return false;
        }
        return true;
    }
    bool noneServes(qint64 count) const {
        for (qint64 port = start; port < start + count; ++port) {
            if (acceptsClients(port)) return false;
        }
        return true;
    }

    // Signs in to an account of the testbed as the sign-in card does.
    void signInAs(const testbed::Account& account) {
        const auto pair = testbed.accounts().signIn(account.email, account.password);
        ASSERT_TRUE(pair);
        models::AuthResult result;
        result.tokens = models::AuthTokens{models::AuthTokenDetail{pair->refresh.expires, pair->refresh.token},
                                           models::AuthTokenDetail{pair->access.expires, pair->access.token}};
        ASSERT_TRUE(shell::acceptSignIn(result));
        ASSERT_TRUE(waitUntil([] { return shell::AppDataManager::shared().user().has_value(); }, 10s));
    }

    // The service will not renew the session, and says so at the next request.
    void expireSession() {
        auto& data = shell::AppDataManager::shared();
        testbed.accounts().expireAccessTokens();
        testbed.accounts().revokeRefreshTokens();
        data.requestUserInfo();
        ASSERT_TRUE(waitUntil([&] { return !data.accessToken(); }, 10s)) << "the session never ended";
        ASSERT_TRUE(waitUntil([&] { return !events.named(shell::notification::needLogin).empty(); }, 5s));
    }

    // Restores the core has reported done.
    size_t restoresDone() const {
        size_t count = 0;
        for (const auto& info : events.named(shell::notification::portStateUpdate)) {
            const auto type = info.value(QString::fromLatin1(shell::notification::key::type));
            count += type.canConvert<shell::PacketType>() && type.value<shell::PacketType>() == shell::PacketType::RestoreCompleted;
        }
        return count;
    }
};

TEST_F(ScreensFollowCore, PortsTheLocalApiFreesReadFreeOnEveryScreen) {
    const auto ids = forwardThree();
    ProxyForwardListViewModel popup;
    HomeLeftMenuModel leftMenu;
    lists::TodayListViewModel today;
    lists::ListScreenController todayScreen(lists::ListScreenController::Screen::TodayList, &today);
    std::vector<models::ProxyModel> rows;
    for (const auto& id : ids) rows.push_back(lists::testing::proxyRow(id));
    today.setRowsForTesting(rows);
    today.refreshForwardedPorts();
    leftMenu.refreshProxyStarted();
    ASSERT_EQ(rowFor(popup, start + 2)->status, PortState::used);
    ASSERT_EQ(today.listProxy()[2].port, std::to_string(start + 2));
    ASSERT_TRUE(pulses());

    // One port, then the rest, freed by a script.
    EXPECT_TRUE(api(QStringLiteral("port_free?ports=%1").arg(start + 2)).contains("Success"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto* row = rowFor(popup, start + 2);
            return row && row->status == PortState::free && !row->bindIp;
        },
        10s))
        << "the forwarded-ports list still shows the freed port as used";
    EXPECT_TRUE(waitUntil([&] { return !today.listProxy()[2].port; }, 10s)) << "the Today list still shows its port";
    EXPECT_EQ(today.listProxy()[0].port, std::to_string(start));
    EXPECT_TRUE(pulses());

    EXPECT_TRUE(api(QStringLiteral("port_free?ports=all")).contains("Success"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::all_of(popup.listItemShow().begin(), popup.listItemShow().end(),
                               [](const auto& row) { return row.status == PortState::free && !row.bindIp; });
        },
        10s))
        << describe(popup);
    EXPECT_TRUE(waitUntil([&] { return !pulses(); }, 10s)) << "the logo still pulses with nothing forwarded";
    EXPECT_TRUE(waitUntil([&] { return !today.listProxy()[0].port && !today.listProxy()[1].port; }, 10s));
}

// The range moves under three running forwards: they keep carrying traffic,
// so they stay listed (outside the range) and keep the logo pulsing, the menu
// offers only the new range, and "Free All" ends them too.
TEST_F(ScreensFollowCore, ARangeMovedByTheLocalApiLeavesItsForwardsListedUntilFreeAll) {
    forwardThree();
    ProxyForwardListViewModel popup;
    HomeLeftMenuModel leftMenu;
    // The right-click menu is open on a row while the range moves.
    lists::TodayListViewModel today;
    today.setRowsForTesting({lists::testing::proxyRow(std::string("row"))});
    today.didRightClickRow(0, 10, 10);
    ASSERT_TRUE(today.isShowPopupSelect());

    const qint64 next = test::findFreePortRange(2);
    ASSERT_NE(next, 0);
    api(QStringLiteral("set_port_range?start_port=%1&port_num=2").arg(next));
    ASSERT_TRUE(waitUntil([&] { return shell::settings::read(shell::settings::startPort) == next; }, 10s));

    ASSERT_TRUE(waitUntil([&] { return popup.rowCount() == 5; }, 10s)) << "rows: " << popup.rowCount();
    for (qint64 port = start; port < start + 3; ++port) {
        const auto* row = rowFor(popup, port);
        ASSERT_TRUE(row) << port;
        EXPECT_EQ(row->status, PortState::used) << port;
        EXPECT_TRUE(row->bindIp) << port;
    }
    EXPECT_EQ(rowFor(popup, next)->status, PortState::free);
    EXPECT_TRUE(waitUntil([&] { return pulses(); }, 10s)) << "the logo stopped with three forwards running";
    QStringList offered;
    for (const auto& entry : today.contentMenu()[0].child) offered << entry.title;
    EXPECT_EQ(offered, (QStringList{QStringLiteral("%1(Free)").arg(next), QStringLiteral("%1(Free)").arg(next + 1)}))
        << "the open menu still offers the old range";

    popup.freeAllPorts();
    EXPECT_TRUE(waitUntil([&] { return popup.rowCount() == 2; }, 10s)) << "rows: " << popup.rowCount();
    for (qint64 port = start; port < start + 3; ++port) {
        EXPECT_FALSE(shell::SZantaroCore::shared().isInstanceRunning(port)) << port;
        EXPECT_TRUE(waitUntil([&] { return !acceptsClients(port); }, 30s))
            << "port " << port << " still carries its forward";
    }
    EXPECT_TRUE(waitUntil([&] { return !pulses(); }, 10s));
}

// A proxy forwarded from the window onto another port ends its older
// forward there (a proxy is forwarded on one port only): the window says
// which port ended and where the proxy went, and lists that port free.
TEST_F(ScreensFollowCore, AProxyForwardedAgainOnAnotherPortSaysWhichForwardEnded) {
    forwardOnePerUpstream(1);
    ProxyForwardListViewModel popup;
    ASSERT_TRUE(waitUntil([&] { return rowFor(popup, start) && rowFor(popup, start)->status == PortState::used; }, 10s));
    const auto& proxy = testbed.proxyOnUpstream(0);
    std::optional<std::optional<QString>> outcome;
    shell::SZantaroState::shared().forwardProxyToPort(
        start + 1, QString::fromStdString(proxy.id), QString::fromStdString(proxy.countryCode),
        QString::number(proxy.plan), [&](std::optional<QString> error, std::optional<QString>) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30s));
    EXPECT_FALSE(*outcome);

    const QString told = QStringLiteral("Older forwards of the same proxies ended: %1 (its proxy went to %2)")
                             .arg(start)
                             .arg(start + 1);
    auto shown = [&] {
        for (const auto& info : events.named(QString::fromLatin1(shell::notification::needShowAlert))) {
            if (info.value(QString::fromLatin1(shell::notification::key::msg)).value<shell::ToashMessage>().message ==
                told) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(shown, 10s)) << "the window never said which forward ended";
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto* row = rowFor(popup, start);
            return row && row->status == PortState::free && !row->bindIp;
        },
        10s))
        << describe(popup);
    EXPECT_FALSE(acceptsClients(start));
    EXPECT_TRUE(acceptsClients(start + 1));
}

// With the API screen shown, the user picks an address the API cannot listen
// on: the choice stands for the forwards and the API alike (nothing falls back
// to the address the user left), and the user hears why once, in one toast and
// on the API screen.
TEST_F(ScreensFollowCore, AnAddressTheApiCannotServeOnStandsAndTheApiScreenSaysWhy) {
    HomeViewModel home;
    home.setSelectedItem(static_cast<int>(HomeMenuItem::api));
    home.viewModelApi()->appear();
    const qsizetype toastsBefore = errorToasts().size();

    // 192.0.2.1 (TEST-NET-1) is no address of this machine.
    home.saveIpFormat(QVariantMap{{QStringLiteral("value"), QStringLiteral("192.0.2.1:%d")}});
    ASSERT_TRUE(waitUntil([&] { return errorToasts().size() > toastsBefore; }, 10s)) << "no word of the failure";
    EXPECT_EQ(shell::AppSetting::shared().ipFormat(), QStringLiteral("192.0.2.1:%d"));
    EXPECT_FALSE(acceptsClients(apiPort())) << "the local API still serves at the address the user left";
    test::spin(1s);
    EXPECT_EQ(errorToasts().size(), toastsBefore + 1) << errorToasts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(home.viewModelApi()->apiState(), errorToasts().last());
}

// The service will not renew the session: the user is told why they were
// signed out, and signing in again to the same account brings the forwards
// back. A sign-out the user chose still ends them for good.
TEST_F(ScreensFollowCore, AnExpiredSessionKeepsTheAccountsForwardsForItsNextSignIn) {
    auto& data = shell::AppDataManager::shared();
    data.requestUserInfo();
    ASSERT_TRUE(waitUntil([&] { return data.user().has_value(); }, 10s));
    forwardThree();
    ASSERT_TRUE(allServe(3));
    test::spin(500ms);  // the core writes its data file in the background

    ASSERT_NO_FATAL_FAILURE(expireSession());
    EXPECT_TRUE(waitUntil([&] { return errorToasts().contains(shell::L10n::Global::sessionExpired()); }, 5s))
        << "the user was not told why";
    EXPECT_TRUE(waitUntil([&] { return noneServes(3); }, 30s)) << "the forwards of a signed-out account still run";

    ASSERT_NO_FATAL_FAILURE(signInAs(testbed.demoAccount()));
    EXPECT_TRUE(waitUntil([&] { return allServe(3); }, 30s)) << "signing in again did not bring the forwards back";

    // Signed out by the user, the forwards end and stay ended.
    data.logout();
    ASSERT_TRUE(waitUntil([&] { return noneServes(3); }, 30s));
    test::spin(500ms);
    ASSERT_NO_FATAL_FAILURE(signInAs(testbed.demoAccount()));
    test::spin(2s);
    EXPECT_TRUE(noneServes(3)) << "a sign-out by the user kept its forwards";
}

// Another account signs in after a session expired, over a data file that
// cannot be read: the restore falls back to the file's previous copy, which
// went aside with the expired account's forwards, so none of them runs in
// the other account's session. Back in the first account, the copy is its
// own again: with its kept file damaged too, its forwards come back from it.
TEST_F(ScreensFollowCore, AnExpiredAccountsForwardsNeverComeBackInAnotherAccountNotEvenFromACopy) {
    auto& data = shell::AppDataManager::shared();
    data.requestUserInfo();
    ASSERT_TRUE(waitUntil([&] { return data.user().has_value(); }, 10s));
    const QString owner = shell::kept_forwards::ownerKey(*data.user());
    forwardThree();
    test::spin(500ms);
    // The third ends: the data file holds two forwards, its copy the three.
    ASSERT_TRUE(api(QStringLiteral("port_free?ports=%1").arg(start + 2)).contains("Success"));
    ASSERT_TRUE(waitUntil([&] { return !acceptsClients(start + 2); }, 10s));
    test::spin(500ms);

    ASSERT_NO_FATAL_FAILURE(expireSession());
    ASSERT_TRUE(waitUntil([&] { return noneServes(3); }, 30s));
    const QString dataFile = shell::SZantaroCore::shared().coreSQPath();
    ASSERT_TRUE(platform::writePrivateFile(dataFile.toStdString(), "not a data file"));

    const size_t restoresBefore = restoresDone();
    const auto& other = testbed.catalogue().accounts().at(1);
    ASSERT_NO_FATAL_FAILURE(signInAs(other));
    ASSERT_TRUE(waitUntil([&] { return restoresDone() > restoresBefore; }, 20s)) << "the restore never ended";
    test::spin(1s);
    EXPECT_TRUE(noneServes(3)) << "the expired account's forwards run in " << other.email << "'s session";

    data.logout();
    ASSERT_TRUE(waitUntil([&] { return !shell::GlobalAppStates::shared().isLogin(); }, 10s));
    test::spin(500ms);
    ASSERT_TRUE(platform::writePrivateFile(shell::kept_forwards::keptFile(dataFile, owner), "not a data file"));
    ASSERT_NO_FATAL_FAILURE(signInAs(testbed.demoAccount()));
    // Both ports are in every copy the data file had since the third ended.
    EXPECT_TRUE(waitUntil([&] { return acceptsClients(start) && acceptsClients(start + 1); }, 30s))
        << "the account's own copy did not bring its forwards back";
}

}  // namespace
}  // namespace zantaro::home
