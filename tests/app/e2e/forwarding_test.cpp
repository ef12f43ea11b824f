// Forwarding as a user's hand does it, against the real core and the
// testbed: a right click on a proxy row opens the port menu, a port picked
// there (or "Forward all port") binds the proxy, the logo pulses while a
// port carries a proxy, and the plan card reads the account again once, a
// second after the last binding of a burst. Then the forwarded-ports popup:
// its test, copy, free and free all, and its close icon as its only way out;
// the window following what a script does through the local API; and a
// port another program holds, freed through the busy-port card.
#include "app_window_fixture.h"

#include "global_app_states.h"
#include "settings_store.h"

#include "support/free_ports.h"
#include "support/port_holders.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <cmath>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUserInfo = "/shared/module_account/v1/getInfo";

class ProxyForwarding : public AppWindowTest {
protected:
    size_t userInfoRequests() { return testbed.requestLog().forPath(kUserInfo).size(); }

    // Right-clicks the first row of the shown list, rests on the menu's
    // entry `group` and clicks the entry `choice` of the menu that opens
    // beside it.
    ::testing::AssertionResult pickFromRowMenu(int group, int choice) {
        auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
        if (!row) return ::testing::AssertionFailure() << "no row";
        if (!hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), row))) {
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        }
        auto* menu = hand.waitFor(QStringLiteral("contentMenu"), 5s);
        if (!menu) return ::testing::AssertionFailure() << "the right click opened no menu";
        auto* entry = hand.waitFor(QStringLiteral("menuEntry%1").arg(group), 5s, menu);
        if (!entry) return ::testing::AssertionFailure() << "the menu has no entry " << group;
        hand.moveTo(UserHand::spotOf(entry));
        auto* child = hand.waitFor(QStringLiteral("childMenu"), 5s);
        if (!child) return ::testing::AssertionFailure() << "resting on the entry opened no ports";
        auto* port = hand.waitFor(QStringLiteral("menuEntry%1").arg(choice), 5s, child);
        if (!hand.click(port)) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The first row's proxy on the range's first port, through the row menu;
    // true once the port listens, the logo pulses and the window is idle.
    ::testing::AssertionResult forwardTheFirstPort() {
        if (auto picked = pickFromRowMenu(0, 0); !picked) return picked;
        if (!waitForState([&] { return listensOnLoopback(portStart); }, 20s))
            return ::testing::AssertionFailure() << "the port never listened";
        if (!waitForState([&] { return logoPulses(); }, 5s))
            return ::testing::AssertionFailure() << "the logo does not pulse";
        if (!waitForIdle()) return ::testing::AssertionFailure() << "the window stays busy";
        return ::testing::AssertionSuccess();
    }

    bool logoPulses() {
        auto* logo = hand.find(QStringLiteral("menuLogo"));
        return logo && logo->property("isLoading").toBool();
    }

    QQuickItem* forwardRow(int index) {
        auto* table = hand.find(QStringLiteral("forwardTable"));
        return table ? hand.find(QStringLiteral("tableRow%1").arg(index), table) : nullptr;
    }

    QString cellText(int index, const char* column) {
        auto* row = forwardRow(index);
        auto* cell = row ? hand.find(QStringLiteral("cell_%1").arg(QLatin1String(column)), row) : nullptr;
        auto* text = cell ? cell->childItems().value(0) : nullptr;
        return text ? text->property("text").toString() : QString();
    }
    QString statusOf(int index) { return cellText(index, "status"); }

    // The popup's rows as "port:status".
    QStringList forwardRows() {
        QStringList rows;
        for (int index = 0; forwardRow(index); ++index) rows << cellText(index, "port") + ":" + statusOf(index);
        return rows;
    }

    // What the local API answers to `line`, asked as a script would; the
    // window keeps running meanwhile.
    QByteArray callLocalApi(const QString& line) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                            QStringLiteral("http://127.0.0.1:%1/api/%2").arg(apiPort).arg(line)});
        waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s);
        return curl.readAllStandardOutput() + curl.readAllStandardError();
    }
};

TEST_F(ProxyForwarding, APortPickedFromTheRowMenuCarriesTheProxyAndTheCardAsksOnceASecondLater) {
    ASSERT_TRUE(launchSignedIn());
    EXPECT_FALSE(logoPulses());
    const size_t asked = userInfoRequests();

    // "Forward port to proxy", then the range's first port, with a slow
    // hand: the menu waits for the release over the port.
    hand.setHold(400ms);
    ASSERT_TRUE(pickFromRowMenu(0, 0));
    hand.setHold(120ms);
    QElapsedTimer sinceBinding;
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s)) << "the port never listened";
    sinceBinding.start();
    EXPECT_TRUE(waitForState([&] { return logoPulses(); }, 5s)) << "the logo does not pulse";

    ASSERT_TRUE(waitForState([&] { return userInfoRequests() > asked; }, 5s)) << "the card never asked again";
    // The bind reached the card as the port came up; a second later it asks.
    // The port is seen listening a poll or two after it binds, later still on
    // a busy machine, so the floor leaves room for that: an ask that did not
    // wait comes before the port is even seen.
    EXPECT_GE(sinceBinding.elapsed(), 500);
    waitForState([] { return false; }, 1500ms);
    EXPECT_EQ(userInfoRequests(), asked + 1);
    EXPECT_FALSE(listensOnLoopback(portStart + 1));
}

TEST_F(ProxyForwarding, ForwardAllBindsEveryPortAndTheCardAsksOnceForTheBurst) {
    ASSERT_TRUE(launchSignedIn());
    const size_t asked = userInfoRequests();

    // "Forward all port", then the range.
    ASSERT_TRUE(pickFromRowMenu(1, 0));
    ASSERT_TRUE(waitForState(
        [&] {
            for (int64_t port = portStart; port < portStart + kPortCount; ++port) {
                if (!listensOnLoopback(port)) return false;
            }
            return true;
        },
        30s))
        << "not every port listened";
    ASSERT_TRUE(waitForState([&] { return userInfoRequests() > asked; }, 5s)) << "the card never asked again";
    waitForState([] { return false; }, 2s);
    EXPECT_EQ(userInfoRequests(), asked + 1) << "the burst of bindings asked more than once";
}

TEST_F(ProxyForwarding, TheForwardedPortsPopupTestsCopiesFreesAndClosesOnlyByItsIcon) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(pickFromRowMenu(1, 0));
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart) && listensOnLoopback(portStart + kPortCount - 1); }, 30s));
    ASSERT_TRUE(waitForIdle());

    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    ASSERT_TRUE(waitForState([&] { return statusOf(kPortCount - 1) == QStringLiteral("Used"); }, 10s))
        << statusOf(kPortCount - 1).toStdString();
    saveScreenshot(QStringLiteral("forward-list"));

    // A tap on the dimmed ground beside the card leaves the popup open.
    hand.clickAt(QPointF(window->width() - 20, window->height() - 20));
    EXPECT_TRUE(hand.find(QStringLiteral("forwardTable"))) << "the backdrop closed the popup";

    // Test: every forwarded port is tried through the testbed and shows online.
    ASSERT_TRUE(hand.click(QStringLiteral("testButton"))) << hand.lastError().toStdString();
    for (int row = 0; row < kPortCount; ++row) {
        EXPECT_TRUE(waitForState([&] { return hand.find(QStringLiteral("onlineMark"), forwardRow(row)); }, 20s))
            << "row " << row << " shows no result";
    }

    // Copy: the row's address.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("rowCopy"), forwardRow(0)))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] { return QGuiApplication::clipboard()->text().endsWith(QStringLiteral(":%1").arg(portStart)); }, 2s))
        << QGuiApplication::clipboard()->text().toStdString();

    // Free: the first port only.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("freeButton"), forwardRow(0)))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s)) << "the freed port still listens";
    EXPECT_TRUE(waitForState([&] { return statusOf(0) == QStringLiteral("Free"); }, 10s)) << statusOf(0).toStdString();
    EXPECT_TRUE(listensOnLoopback(portStart + 1));

    // Free All: the others, and the logo rests.
    ASSERT_TRUE(hand.click(QStringLiteral("freeAllButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart + 1) && !listensOnLoopback(portStart + 2); }, 10s))
        << "Free All left ports listening";
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 10s)) << "the logo still pulses";

    ASSERT_TRUE(hand.click(QStringLiteral("closeIcon"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("forwardTable")); }, 5s));
}

// A script changes the core while the user watches: the forwarded-ports
// popup, the logo and the right-click menu follow, and the forwards a range
// change leaves behind stay on the list until Free All ends them.
TEST_F(ProxyForwarding, TheWindowFollowsWhatAScriptDoesThroughTheLocalApi) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(pickFromRowMenu(1, 0));
    ASSERT_TRUE(waitForState(
        [&] { return listensOnLoopback(portStart) && listensOnLoopback(portStart + kPortCount - 1); }, 30s));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    ASSERT_TRUE(waitForState([&] { return statusOf(0) == QStringLiteral("Used"); }, 10s));

    // A script frees the first port.
    EXPECT_TRUE(callLocalApi(QStringLiteral("port_free?ports=%1").arg(portStart)).contains("Success"));
    EXPECT_TRUE(waitForState([&] { return statusOf(0) == QStringLiteral("Free"); }, 10s))
        << "the popup still shows " << statusOf(0).toStdString();
    EXPECT_TRUE(logoPulses());

    // A script moves the range: the two forwards left behind stay listed.
    const int64_t next = findFreePortRange(kPortCount);
    ASSERT_NE(next, 0);
    callLocalApi(QStringLiteral("set_port_range?start_port=%1&port_num=%2").arg(next).arg(kPortCount));
    QStringList expected;
    for (int64_t port = portStart + 1; port < portStart + kPortCount; ++port)
        expected << QStringLiteral("%1:Used").arg(port);
    for (int64_t port = next; port < next + kPortCount; ++port) expected << QStringLiteral("%1:Free").arg(port);
    if (next < portStart) expected = expected.mid(kPortCount - 1) + expected.mid(0, kPortCount - 1);
    EXPECT_TRUE(waitForState([&] { return forwardRows() == expected; }, 10s))
        << forwardRows().join(QLatin1Char(' ')).toStdString();
    saveScreenshot(QStringLiteral("forward-list-after-range-move"));
    EXPECT_TRUE(logoPulses());

    // Free All ends them, and the logo rests.
    ASSERT_TRUE(hand.click(QStringLiteral("freeAllButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(
        waitForState([&] { return !listensOnLoopback(portStart + 1) && !listensOnLoopback(portStart + 2); }, 30s))
        << "Free All left the forwards outside the range running";
    EXPECT_TRUE(waitForState([&] { return forwardRows().size() == kPortCount; }, 10s))
        << forwardRows().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 10s)) << "the logo still pulses";
    ASSERT_TRUE(hand.click(QStringLiteral("closeIcon"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForIdle());

    // The row menu offers the new range.
    auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
    ASSERT_TRUE(row);
    ASSERT_TRUE(hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), row))) << hand.lastError().toStdString();
    auto* menu = hand.waitFor(QStringLiteral("contentMenu"), 5s);
    ASSERT_TRUE(menu);
    hand.moveTo(UserHand::spotOf(hand.waitFor(QStringLiteral("menuEntry0"), 5s, menu)));
    auto* ports = hand.waitFor(QStringLiteral("childMenu"), 5s);
    ASSERT_TRUE(ports);
    QStringList offered;
    for (int index = 0; auto* entry = hand.find(QStringLiteral("menuEntry%1").arg(index), ports); ++index) {
        offered << entry->childItems().value(0)->property("text").toString();
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("%1(Free)").arg(next), QStringLiteral("%1(Free)").arg(next + 1),
                                    QStringLiteral("%1(Free)").arg(next + 2)}));
}

// Long city names and the bind IPs show whole in the forwarded-ports popup.
TEST_F(ProxyForwarding, TheForwardedPortsPopupShowsCitiesAndBindIpsWhole) {
    ASSERT_TRUE(launchSignedIn());
    // Through the local API, a port each.
    const char* filters[] = {"country=VN&city=Ho%20Chi%20Minh%20City", "country=CA&city=Vancouver"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray reply = callLocalApi(
            QStringLiteral("proxy?num=1&t=2&port=%1&%2").arg(portStart + i).arg(QLatin1String(filters[i])));
        EXPECT_TRUE(reply.contains("Success")) << filters[i] << ": " << reply.toStdString();
    }
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart + 1); }, 20s));
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    ASSERT_TRUE(waitForState([&] { return statusOf(1) == QStringLiteral("Used"); }, 10s));
    saveScreenshot(QStringLiteral("forward-list-columns"));

    // The cell's text as drawn: the first text item inside it.
    auto textIn = [&](int row, const char* column) -> QQuickItem* {
        auto* cell = forwardRow(row) ? hand.find(QStringLiteral("cell_%1").arg(QLatin1String(column)), forwardRow(row))
                                     : nullptr;
        std::function<QQuickItem*(QQuickItem*)> first = [&](QQuickItem* item) -> QQuickItem* {
            if (item->inherits("QQuickText") && item->isVisible()) return item;
            for (auto* child : item->childItems()) {
                if (auto* found = first(child)) return found;
            }
            return nullptr;
        };
        return cell ? first(cell) : nullptr;
    };
    QStringList cities;
    for (int row = 0; row < 2; ++row) {
        for (const char* column : {"city", "bindIp"}) {
            auto* text = textIn(row, column);
            ASSERT_TRUE(text) << row << column;
            EXPECT_FALSE(text->property("text").toString().isEmpty()) << row << column;
            EXPECT_FALSE(text->property("truncated").toBool())
                << column << " cut: " << text->property("text").toString().toStdString();
        }
        cities << textIn(row, "city")->property("text").toString();
    }
    cities.sort();
    EXPECT_EQ(cities, (QStringList{QStringLiteral("Ho Chi Minh City"), QStringLiteral("Vancouver")}));
}

// Scrolled down, the forwarded-ports popup stays where the user left it
// while a script forwards and frees ports through the local API, each change
// reloading its rows.
TEST_F(ProxyForwarding, TheForwardedPortsPopupKeepsItsPlaceWhileAScriptChangesTheForwards) {
    // A range long enough to scroll.
    constexpr int kPorts = 20;
    portStart = findFreePortRange(kPorts);
    ASSERT_NE(portStart, 0);
    shell::settings::write(shell::settings::startPort, portStart);
    shell::settings::write(shell::settings::limitPort, kPorts);
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    auto* table = hand.waitFor(QStringLiteral("forwardTable"), 5s);
    ASSERT_TRUE(table) << "the popup did not open";
    auto* rows = hand.find(QStringLiteral("tableRows"), table);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(waitForState([&] { return rows->property("count").toInt() == kPorts; }, 10s));

    hand.wheel(UserHand::spotOf(rows), 3);
    ASSERT_TRUE(waitForState([&] { return !rows->property("moving").toBool(); }, 5s));
    const qreal place = rows->property("contentY").toReal();
    ASSERT_GT(place - rows->property("originY").toReal(), 0) << "the wheel did not scroll the popup";

    const auto stays = [&] {
        // The reload a change asks for comes a moment after it.
        waitForState([] { return false; }, 1s);
        return std::abs(rows->property("contentY").toReal() - place) <= 1;
    };
    EXPECT_TRUE(callLocalApi(QStringLiteral("proxy?num=1&t=2")).contains("Success"));
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s)) << "the script forwarded nothing";
    EXPECT_TRUE(stays()) << "a forward moved the popup to " << rows->property("contentY").toReal();
    saveScreenshot(QStringLiteral("forward-list-kept-place"));

    EXPECT_TRUE(callLocalApi(QStringLiteral("port_free?ports=%1").arg(portStart)).contains("Success"));
    ASSERT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s));
    EXPECT_TRUE(stays()) << "a free moved the popup to " << rows->property("contentY").toReal();
}

// Whatever ends the forwards, the logo stops pulsing with them: a sign-out
// the user asks for, and a session the service would not renew (found out on
// the next request, here the user's "Refresh").
TEST_F(ProxyForwarding, TheLogoRestsOnceASignOutEndsTheForwards) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardTheFirstPort());

    ASSERT_TRUE(hand.click(QStringLiteral("accountRow"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuSignOut"), 5s))) << hand.lastError().toStdString();
    auto* confirm = hand.waitFor(QStringLiteral("signOutPopup"), 5s);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), confirm))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 10s)) << "still signed in";

    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s)) << "the forward outlived the sign-out";
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 5s)) << "the logo pulses with every forward stopped";
}

TEST_F(ProxyForwarding, TheLogoRestsOnceAnExpiredSessionEndsTheForwards) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardTheFirstPort());

    testbed.accounts().expireAccessTokens();
    testbed.accounts().revokeRefreshTokens();
    ASSERT_TRUE(hand.click(QStringLiteral("refreshButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 15s)) << "the session never ended";

    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s)) << "the forward outlived the session";
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 5s)) << "the logo pulses with every forward stopped";
}

// Another program listens on the first port of the range. The user picks
// that port from the row menu, the card names the program, "Yes" ends it,
// and the forward the user asked for goes on: the port carries the proxy.
TEST_F(ProxyForwarding, AfterTheBusyPortCardEndsTheProgramTheForwardGoesOn) {
    // The other program: a child listening on the port (this process is the
    // application itself, which the card never ends).
    PortHolders other(static_cast<int>(portStart));
    ASSERT_TRUE(other.started());

    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(pickFromRowMenu(0, 0));  // "Forward port to proxy", the busy port
    auto* card = hand.waitFor(QStringLiteral("busyPortPopup"), 5s);
    ASSERT_TRUE(card) << "no busy-port card";
    auto* desc = hand.find(QStringLiteral("popupDesc"), card);
    ASSERT_TRUE(waitForState(
        [&] { return desc->property("text").toString().contains(QStringLiteral("PID %1").arg(other.pid())); }, 5s))
        << desc->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("busy-port-card"));

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), card))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return other.reaped(); }, 10s)) << "the program on the port was not ended";
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 30s))
        << "the forward the user asked for did not go on";
    EXPECT_TRUE(waitForState([&] { return logoPulses(); }, 10s));
}

}  // namespace
}  // namespace zantaro::test
