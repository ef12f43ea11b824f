// Forwarding as a user's hand does it, against the real core and the
// testbed: a right click on a proxy row opens the port menu, a port picked
// there (or "Forward all port") binds the proxy, the logo pulses while a
// port carries a proxy, and the plan card reads the account again once, a
// second after the last binding of a burst. Then the forwarded-ports popup:
// its test, copy, free and free all, and its close icon as its only way out;
// the window following what a script does through the local API; and a
// port another program holds, freed through the busy-port card.
#include "app/e2e/app_window_fixture.h"

#include "port_listeners.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "shell/state/global_app_states.h"

#include "kit/base/color_asset.h"
#include "kit/popups/app_alert_type.h"
#include "kit/table/sort_state.h"

#include "support/free_ports.h"
#include "support/port_holders.h"
#include "support/renames_onto.h"
#include "support/terminal_lines.h"
#include "testbed/rest/service_routes.h"

#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/state/szantaro_state.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

constexpr const char* kUserInfo = "/shared/module_account/v1/getInfo";

// The name a busy port's holder is given, whole.
std::string programNameOf(pid_t pid) {
    return zantaro::net::programName(pid);
}

class ProxyForwarding : public AppWindowTest {
protected:
    size_t userInfoRequests() { return testbed.requestLog().forPath(kUserInfo).size(); }

    // "Forward all port" on Favourites (the row menu's second group), as a
    // user picks it: the toast that says how it went, or nullptr.
    QQuickItem* forwardAllOnFavourites() {
        if (!openScreen(QStringLiteral("Favorite")) || !waitForIdle() || !pickFromRowMenu(1, 0)) return nullptr;
        return window->findChild<QQuickItem*>(QStringLiteral("toast"));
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

    // Records the toasts the window is asked to show from now on.
    void recordToasts() {
        shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::needShowAlert), &toastWatcher,
                                           [this](const QVariantMap& info) {
                                               const QVariant msg = info.value(QString::fromLatin1(shell::notification::key::msg));
                                               const auto toast = msg.value<shell::ToashMessage>();
                                               toasts << toast.message;
                                               toastKinds << toast.type;
                                           });
    }
    // The kind of the last toast asked for containing `part`.
    std::optional<kit::AppAlertType> kindOfToast(const QString& part) {
        for (qsizetype i = toasts.size() - 1; i >= 0; --i) {
            if (toasts[i].contains(part)) return toastKinds[i];
        }
        return std::nullopt;
    }
    // Whether a toast asked for since containing `part`.
    bool toastSays(const QString& part) {
        return std::any_of(toasts.begin(), toasts.end(), [&](const QString& toast) { return toast.contains(part); });
    }

    QObject toastWatcher;
    QStringList toasts;
    QList<kit::AppAlertType> toastKinds;

    bool logoPulses() {
        auto* logo = hand.find(QStringLiteral("menuLogo"));
        return logo && logo->property("isLoading").toBool();
    }

    // A script forwards on `port` the proxy that "Forward all port" on the
    // proxy list is given first: the service hands a list forward its
    // online proxies of the plan in catalogue order.
    ::testing::AssertionResult scriptForwardsTheListsFirstProxyOn(int64_t port) {
        const int64_t plan = shell::GlobalAppStates::shared().planSelectedId();
        const auto& proxies = testbed.catalogue().proxies();
        const auto first = std::find_if(proxies.begin(), proxies.end(),
                                        [&](const auto& proxy) { return proxy.online && proxy.plan == plan; });
        if (first == proxies.end()) return ::testing::AssertionFailure() << "the plan has no online proxy";
        const QByteArray answer = callLocalApi(
            QStringLiteral("forward?id=%1&port=%2&plan=%3").arg(QString::fromStdString(first->id)).arg(port).arg(plan));
        if (answer != "Success\n") return ::testing::AssertionFailure() << "the local API said " << answer.toStdString();
        if (!waitForIdle()) return ::testing::AssertionFailure() << "the window stays busy";
        return ::testing::AssertionSuccess();
    }

    ProxyForwarding() = default;
    explicit ProxyForwarding(testbed::Options service) : AppWindowTest(std::move(service)) {}
};

// A few hundred forwards, each with a proxy of its own.
class ManyForwards : public ProxyForwarding {
protected:
    static constexpr int kPorts = 300;
    ManyForwards() : ProxyForwarding(catalogueFor(kPorts)) {}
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

// The service refuses a forward with words that would paint the rest, retitle
// and clear a terminal and reverse "evil": the toast shows what they hold,
// written as the logs write them, in the order they came.
TEST_F(ProxyForwarding, AForwardTheServiceRefusesShowsItsWordsWrittenOut) {
    testbed.faults().addRestRule({.path = "/app/module_px/v1/requestConnect",
                                  .times = 1,
                                  .kind = testbed::RestRule::Kind::EnvelopeError,
                                  .status = 400,
                                  .message = "Bad \x1b[31mRED\x1b]0;title\x07 \xc2\x9b" "2J \xe2\x80\xae" "evil"});
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(pickFromRowMenu(0, 0));
    const QString shown = QStringLiteral("Bad \\u{001B}[31mRED\\u{001B}]0;title\\u{0007} \\u{009B}2J \\u{202E}evil");
    ASSERT_TRUE(waitForState([&] { return toastText() == shown; }, 20s)) << toastText().toStdString();
    EXPECT_FALSE(listensOnLoopback(portStart));
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("toast-service-words-written-out"));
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

// A range larger than the account's favourites, one of its ports held by
// another program: "Forward all port" on Favourites forwards what it can and
// the window says how many of how many, and why the rest were not.
TEST_F(ProxyForwarding, ForwardAllThatForwardsFewerSaysHowManyOfHowManyAndWhy) {
    constexpr int Ports = 16;  // the demo account has 12 favourites
    ASSERT_TRUE(useRangeOf(Ports));
    const int64_t start = portStart;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, static_cast<quint16>(start + 1)));
    ASSERT_TRUE(launchSignedIn());
    auto* toast = forwardAllOnFavourites();
    ASSERT_TRUE(toast);
    const QRegularExpression said(
        QStringLiteral("^Forwarded (\\d+) of %1 ports; in use by other programs: %2; the service had only (\\d+) "
                       "prox(y|ies) for the request$")
            .arg(Ports)
            .arg(start + 1));
    ASSERT_TRUE(waitForState([&] { return said.match(toast->property("message").toString()).hasMatch(); }, 30s))
        << "the window said: " << toast->property("message").toString().toStdString();
    const auto match = said.match(toast->property("message").toString());
    const int forwarded = match.captured(1).toInt();
    EXPECT_EQ(match.captured(2).toInt(), forwarded) << "every proxy the service gave is forwarded";
    EXPECT_GT(forwarded, 0);
    EXPECT_LT(forwarded, Ports - 1);
    int listening = 0;
    for (int64_t port = start; port < start + Ports; ++port) listening += port != start + 1 && listensOnLoopback(port);
    EXPECT_EQ(listening, forwarded);
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("forward-all-fewer"));
}

// A range of more ports than the service gives one request proxies for, on
// a service with proxies to spare: "Forward all port" makes its one request,
// forwards the 100 it gets, and says that the service gives at most that
// many a request, not that it had no more.
class ForwardingPastOneRequest : public ProxyForwarding {
protected:
    static constexpr int kPorts = 150;
    ForwardingPastOneRequest() : ProxyForwarding(catalogueFor(kPorts)) {}

    size_t connectRequests() {
        return testbed.requestLog().forPath(testbed::paths::RequestConnect).size() +
               testbed.requestLog().forPath(testbed::paths::RequestMultipleConnect).size();
    }
};

// Two ports of the range held by another program: the toast and the
// terminal's one line for the request tell the same count, of the whole
// range, and the same word on the service; so does a script's request.
TEST_F(ForwardingPastOneRequest, ForwardAllSaysTheServiceGivesAtMost100ProxiesARequest) {
    ASSERT_TRUE(useRangeOf(kPorts));
    std::vector<std::unique_ptr<QTcpServer>> holders;
    for (int64_t port : {portStart + 3, portStart + 7}) {
        holders.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(holders.back()->listen(QHostAddress::Any, static_cast<quint16>(port)));
    }
    const std::string counted = "Forwarded 100 of " + std::to_string(kPorts) + " ports";
    const std::string cause = "; the service gives at most 100 proxies a request";
    TerminalLines terminal;
    // The terminal's lines of list requests.
    const auto told = [&] {
        std::vector<std::string> found;
        for (const auto& line : terminal.lines()) {
            if (line.rfind("Forwarded ", 0) == 0) found.push_back(line);
        }
        return found;
    };
    ASSERT_TRUE(launchSignedIn());
    const size_t connectsBefore = connectRequests();
    ASSERT_TRUE(pickFromRowMenu(1, 0));  // "Forward all port" on the proxy list
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    const QString said = QString::fromStdString(counted) +
                         QStringLiteral("; in use by other programs: %1, %2").arg(portStart + 3).arg(portStart + 7) +
                         QString::fromStdString(cause);
    ASSERT_TRUE(waitForState([&] { return toast->property("message").toString() == said; }, 60s))
        << "the window said: " << toast->property("message").toString().toStdString();
    EXPECT_EQ(connectRequests() - connectsBefore, 1u) << "not one list request";
    EXPECT_TRUE(waitForState([&] { return savedForwardCount() == 100u; }, 10s))
        << savedForwardCount().value_or(0) << " forwards kept";
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("forward-all-past-one-request"));
    ASSERT_EQ(told().size(), 1u) << ::testing::PrintToString(told());
    const std::string line = told().front();
    EXPECT_EQ(line.rfind(counted + ": ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(cause)) << line;

    // A script's request for the whole range, once the forwards are freed.
    callLocalApi(QStringLiteral("port_free?ports=all"));
    ASSERT_TRUE(waitForState([&] { return savedForwardCount() == 0u; }, 10s)) << "the forwards stay";
    ASSERT_TRUE(waitForIdle());
    const QByteArray reply = callLocalApi(QStringLiteral("proxy?num=%1&t=2").arg(kPorts));
    EXPECT_TRUE(reply.contains("Bound 100 of " + QByteArray::number(kPorts) + "; ")) << reply.toStdString();
    EXPECT_TRUE(reply.contains(QByteArray::fromStdString(cause.substr(2)))) << reply.toStdString();
    ASSERT_TRUE(waitForState([&] { return told().size() == 2u; }, 10s)) << ::testing::PrintToString(told());
    EXPECT_EQ(told().back().rfind(counted + ": ", 0), 0u) << told().back();
    EXPECT_TRUE(told().back().ends_with(cause)) << told().back();
}

// A long word on what a forward of all ports left (many ports held by other
// programs) lies within the centre column, wrapped where it must: over
// neither the menu nor the account area.
TEST_F(ProxyForwarding, ALongWordOfForwardAllStaysWithinTheContent) {
    // More free ports than the demo account's 12 favourites, and more held
    // ones than the word names one by one.
    constexpr int Ports = 30;
    ASSERT_TRUE(useRangeOf(Ports));
    std::vector<std::unique_ptr<QTcpServer>> holders;
    for (int64_t port = portStart + 1; port <= portStart + 14; ++port) {
        holders.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(holders.back()->listen(QHostAddress::Any, static_cast<quint16>(port)));
    }
    ASSERT_TRUE(launchSignedIn());
    auto* toast = forwardAllOnFavourites();
    ASSERT_TRUE(toast);
    ASSERT_TRUE(waitForState(
        [&] {
            return toast->property("shown").toBool() &&
                   toast->property("message").toString().startsWith(QStringLiteral("Forwarded "));
        },
        30s))
        << "the window said: " << toast->property("message").toString().toStdString();
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("forward-all-long-word"));
    const QString said = toast->property("message").toString();
    ASSERT_GT(said.size(), 130) << said.toStdString();

    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    auto* column = hand.find(QStringLiteral("centreColumn"));
    ASSERT_TRUE(column);
    EXPECT_TRUE(sceneRect(column).contains(sceneRect(toast)))
        << "the toast spans " << sceneRect(toast).left() << " to " << sceneRect(toast).right() << ", the column "
        << sceneRect(column).left() << " to " << sceneRect(column).right();
    auto* text = hand.find(QStringLiteral("alertMessage"), toast);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->property("truncated").toBool());
}

// A script forwards on the range's second port the proxy that "Forward all
// port" on the proxy list is given first; the request takes that proxy for
// the first port, which ends the older forward, and the window's word names
// it and where its proxy went, as the local API's reply does.
TEST_F(ProxyForwarding, ForwardAllNamesTheOlderForwardItMoved) {
    ASSERT_TRUE(launchSignedIn());
    const int64_t older = portStart + 1;
    ASSERT_TRUE(scriptForwardsTheListsFirstProxyOn(older));

    ASSERT_TRUE(pickFromRowMenu(1, 0));
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    const QString said = QStringLiteral("Forwarded %1 of %1 ports; ended: %2 (its proxy went to %3)")
                             .arg(kPortCount)
                             .arg(older)
                             .arg(portStart);
    ASSERT_TRUE(waitForState([&] { return toast->property("message") == said; }, 30s))
        << "the window said: " << toast->property("message").toString().toStdString();
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("forward-all-ended"));
}

// A forward that moved an older forward's proxy to its port ended nothing
// the user lost: the core's word on it and the summary of "Forward all
// port" that names it are news, drawn as such, not as an error.
TEST_F(ProxyForwarding, AnOlderForwardMovedIsToldAsNewsNotAsAnError) {
    ASSERT_TRUE(launchSignedIn());
    const int64_t older = portStart + 1;
    ASSERT_TRUE(scriptForwardsTheListsFirstProxyOn(older));
    recordToasts();

    ASSERT_TRUE(pickFromRowMenu(1, 0));
    const QString moved = QStringLiteral("%1 (its proxy went to %2)").arg(older).arg(portStart);
    const QString coreWord = QStringLiteral("Older forwards of the same proxies ended: ") + moved;
    const QString summary =
        QStringLiteral("Forwarded %1 of %1 ports; ended: %2").arg(kPortCount).arg(moved);
    ASSERT_TRUE(waitForState([&] { return toastSays(coreWord) && toastSays(summary); }, 30s))
        << "the window said: " << toasts.join(u" | ").toStdString();
    EXPECT_EQ(kindOfToast(coreWord), kit::AppAlertType::Info);
    EXPECT_EQ(kindOfToast(summary), kit::AppAlertType::Info);

    // As drawn: the news look, not the error's.
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    ASSERT_TRUE(waitForState([&] { return toast->property("shown").toBool() && toast->property("message") == summary; },
                             10s))
        << "the toast shows " << toast->property("message").toString().toStdString();
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("forward-moved-news"));
    EXPECT_NE(toast->property("color").value<QColor>(), kit::ColorAsset::errorColor.color());
    auto* icon = hand.find(QStringLiteral("alertIcon"), toast);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QStringLiteral("/ic_info.svg")))
        << icon->property("source").toUrl().toString().toStdString();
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

// A forward picked from the row menu, then a script's forward of two more
// ports: the menus, rebuilt for the ports' new states while their entries
// are still being made, make every entry, and the menu opens again with
// the ports as they are.
TEST_F(ProxyForwarding, TheRowMenuFollowsAScriptsForwardsRightAfterAPick) {
    constexpr int Ports = 20;
    ASSERT_TRUE(useRangeOf(Ports));
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(pickFromRowMenu(0, 0));
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s));
    // The two next free ports, as the reply's lines name them.
    const QByteArray said = callLocalApi(QStringLiteral("proxy?num=2"));
    const QList<QByteArray> lines = said.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << said.toStdString();
    QList<int64_t> bound;
    for (const QByteArray& line : lines) bound << line.mid(line.lastIndexOf(':') + 1).toLongLong();
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(bound[0]) && listensOnLoopback(bound[1]); }, 20s))
        << said.toStdString();
    ASSERT_TRUE(waitForIdle());

    // The menu offers the ports as they are now.
    auto* ports = openRowMenuGroup(1, 0);
    ASSERT_TRUE(ports);
    const int entry = static_cast<int>(bound[1] - portStart);
    auto* last = hand.waitFor(QStringLiteral("menuEntry%1").arg(entry), 5s, ports);
    ASSERT_TRUE(last) << "no entry " << entry;
    EXPECT_EQ(menuEntryTitle(last), QStringLiteral("%1(Used)").arg(bound[1]));
    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("contentMenu")); }, 3s));
}

// The popup's Test over many ports whose results come one after another,
// each turning its port offline: the data file is saved together, about once
// a second, not once a port, and the list redraws in batches, not once a
// result.
TEST_F(ProxyForwarding, ThePopupsTestOfManyPortsSavesAndRedrawsInBatches) {
    constexpr int kPorts = 40;
    ASSERT_TRUE(useRangeOf(kPorts));
    ASSERT_TRUE(launchSignedIn());
    EXPECT_TRUE(callLocalApi(QStringLiteral("proxy?num=%1&t=2").arg(kPorts)).contains("Success"));
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart + kPorts - 1); }, 30s));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    ASSERT_TRUE(waitForState([&] { return statusOf(0) == QStringLiteral("Used"); }, 10s));
    auto* loader = hand.find(QStringLiteral("forwardListLoader"));
    ASSERT_TRUE(loader);
    auto* popup = loader->property("item").value<QObject*>();
    auto* model = popup ? qobject_cast<QAbstractItemModel*>(popup->property("viewModel").value<QObject*>()) : nullptr;
    ASSERT_TRUE(model);

    // Every port's test is refused (a reply no attempt is made again for),
    // those of a batch of five 50 ms apart: the results come one by one
    // over some seconds.
    for (int i = 0; i < kPorts; ++i) {
        testbed.faults().addConnectRule(
            {.host = testbed::names::ConnectivityTest, .times = 1, .delay = (i % 5) * 50ms, .rep = 0x07});
    }
    test::RenamesOnto renames(shell::SZantaroCore::shared().coreSQPath().toStdString());
    int tableChanges = 0;
    const QMetaObject::Connection counting[] = {
        QObject::connect(model, &QAbstractItemModel::dataChanged, model, [&] { ++tableChanges; }),
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] { ++tableChanges; })};
    QElapsedTimer testing;
    testing.start();
    ASSERT_TRUE(hand.click(QStringLiteral("testButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return model->property("isTestDone").toBool(); }, 60s)) << "the test never ended";
    const qint64 seconds = (testing.elapsed() + 999) / 1000;
    EXPECT_FALSE(hand.find(QStringLiteral("onlineMark"), forwardRow(0))) << "a refused port shows online";
    saveScreenshot(QStringLiteral("forward-list-tested-offline"));
    // The last turns are saved within a second: what comes after that is
    // no longer this test's.
    waitForState([] { return false; }, 1500ms);
    for (const auto& connection : counting) QObject::disconnect(connection);
    const size_t writes = renames.take();
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, static_cast<size_t>(seconds + 2)) << "over " << seconds << " s of testing";
    EXPECT_LT(writes, static_cast<size_t>(kPorts / 2)) << "a write for each port";
    // The press's own change (every row waiting), then one a redraw at most.
    EXPECT_LE(tableChanges, 1 + 4 * (seconds + 1)) << "over " << seconds << " s of testing";
    EXPECT_LT(tableChanges, kPorts) << "a change of the table for each result";
}

// Free All over a few hundred forwards ends them in one call to the core,
// which saves the data file once for them all, not once a port.
TEST_F(ManyForwards, FreeAllOfAFewHundredForwardsSavesTheDataFileOnce) {
    ASSERT_TRUE(useRangeOf(kPorts));
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardThroughLocalApi(kPorts));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    ASSERT_TRUE(waitForState([&] { return statusOf(0) == QStringLiteral("Used"); }, 10s));

    test::RenamesOnto renames(shell::SZantaroCore::shared().coreSQPath().toStdString());
    ASSERT_TRUE(hand.click(QStringLiteral("freeAllButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return savedForwardCount() == size_t{0}; }, 60s))
        << savedForwardCount().value_or(0) << " forwards still saved";
    EXPECT_FALSE(listensOnLoopback(portStart + kPorts - 1));
    // The free's own write, and at most the last forward's, when that was
    // still on its way as the free began.
    const size_t writes = renames.take();
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, 2u);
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
    auto* ports = openRowMenuGroup(0, 0);
    ASSERT_TRUE(ports);
    QStringList offered;
    for (int index = 0; auto* entry = hand.find(QStringLiteral("menuEntry%1").arg(index), ports); ++index) {
        offered << menuEntryTitle(entry);
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("%1(Free)").arg(next), QStringLiteral("%1(Free)").arg(next + 1),
                                    QStringLiteral("%1(Free)").arg(next + 2)}));
}

// The window's link to the core ends without a goodbye and stays down while
// a script works through the local API: once the link is made again the port
// table and the forwarded-ports popup show what the script did, and a range
// the script moved is the window's range.
TEST_F(ProxyForwarding, TheWindowCatchesUpWithWhatAScriptDidWhileItsLinkWasDown) {
    ASSERT_TRUE(launchSignedIn());
    auto& channel = shell::TcpSocketServer::shared();
    ASSERT_EQ(channel.linksMade(), 1);
    // What the local API answers a forward on `port`, and a free or a range set.
    auto forwarded = [](int64_t port) { return QStringLiteral("127.0.0.1:%1").arg(port).toLatin1(); };
    const QByteArray done = "Success";
    ASSERT_TRUE(callLocalApi(QStringLiteral("proxy?num=1&port=%1").arg(portStart)).contains(forwarded(portStart)));
    ASSERT_TRUE(waitForState([&] { return logoPulses(); }, 20s)) << "the window never heard of the forward";
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";

    // The popup's rows as "port:status", in port order, and the port table's
    // states, for ports given by their status.
    auto rowsOf = [](const std::map<int64_t, QString>& statuses) {
        QStringList rows;
        for (const auto& [port, status] : statuses) rows << QStringLiteral("%1:%2").arg(port).arg(status);
        return rows;
    };
    auto tableOf = [](const std::map<int64_t, QString>& statuses) {
        std::map<int64_t, models::PortState> states;
        for (const auto& [port, status] : statuses)
            states[port] = status == QStringLiteral("Used") ? models::PortState::used : models::PortState::free;
        return states;
    };
    std::map<int64_t, QString> shown{{portStart, QStringLiteral("Used")},
                                     {portStart + 1, QStringLiteral("Free")},
                                     {portStart + 2, QStringLiteral("Free")}};
    ASSERT_TRUE(waitForState([&] { return forwardRows() == rowsOf(shown); }, 10s))
        << forwardRows().join(QLatin1Char(' ')).toStdString();

    const int64_t next = findFreePortRange(kPortCount);
    ASSERT_NE(next, 0);
    // Each line of a script with what the local API answers it.
    using Script = std::vector<std::pair<QString, QByteArray>>;
    struct Case {
        const char* name;
        Script script;
        std::map<int64_t, QString> after;
    };
    std::map<int64_t, QString> moved{{portStart + 1, QStringLiteral("Used")}};
    for (int64_t port = next; port < next + kPortCount; ++port) moved[port] = QStringLiteral("Free");
    const Case cases[] = {
        {"a free and a forward",
         {{QStringLiteral("port_free?ports=%1").arg(portStart), done},
          {QStringLiteral("proxy?num=1&port=%1").arg(portStart + 1), forwarded(portStart + 1)}},
         {{portStart, QStringLiteral("Free")}, {portStart + 1, QStringLiteral("Used")}, {portStart + 2, QStringLiteral("Free")}}},
        {"a range moved",
         {{QStringLiteral("set_port_range?start_port=%1&port_num=%2").arg(next).arg(kPortCount), done}},
         moved},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        const int links = channel.linksMade();
        channel.endLinkForTesting();
        for (const auto& [line, answer] : step.script) {
            const QByteArray said = callLocalApi(line);
            ASSERT_TRUE(said.contains(answer)) << line.toStdString() << ": " << said.toStdString();
        }
        // Nothing the script did reached the window.
        EXPECT_EQ(forwardRows(), rowsOf(shown)) << forwardRows().join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(channel.start(channel.port()));
        ASSERT_TRUE(waitForState([&] { return channel.linksMade() == links + 1; }, 20s)) << "the link was not made again";

        EXPECT_TRUE(waitForState([&] { return forwardRows() == rowsOf(step.after); }, 10s))
            << forwardRows().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(shell::SZantaroState::shared().portStates(), tableOf(step.after));
        // The forward shows online, as the core has it.
        const auto used = rowsOf(step.after).indexOf(QRegularExpression(QStringLiteral(":Used$")));
        EXPECT_TRUE(hand.find(QStringLiteral("onlineMark"), forwardRow(static_cast<int>(used))));
        shown = step.after;
    }
    EXPECT_EQ(settings::read(settings::startPort), next);
    EXPECT_EQ(settings::read(settings::limitPort), kPortCount);
    EXPECT_TRUE(logoPulses());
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
    ASSERT_TRUE(useRangeOf(kPorts));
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

// The user sorts the forwarded-ports popup by City, descending, with two
// taps on the column's title; a script then forwards a port and frees
// another through the local API. The rows come back in the user's order,
// the header still draws City descending, and the list has not moved.
TEST_F(ProxyForwarding, TheForwardedPortsPopupKeepsTheUsersSortWhileAScriptChangesTheForwards) {
    ASSERT_TRUE(useRangeOf(20));
    ASSERT_TRUE(launchSignedIn());
    const auto forward = [&](int64_t port, const char* where) {
        const QByteArray reply =
            callLocalApi(QStringLiteral("proxy?num=1&t=2&port=%1&%2").arg(port).arg(QLatin1String(where)));
        EXPECT_TRUE(reply.contains("Success")) << where << ": " << reply.toStdString();
        return waitForState([&] { return listensOnLoopback(port); }, 20s);
    };
    ASSERT_TRUE(forward(portStart, "country=CA&city=Vancouver"));
    ASSERT_TRUE(forward(portStart + 2, "country=VN&city=Ho%20Chi%20Minh%20City"));

    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    auto* table = hand.waitFor(QStringLiteral("forwardTable"), 5s);
    ASSERT_TRUE(table) << "the popup did not open";
    auto* rows = hand.find(QStringLiteral("tableRows"), table);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(waitForState([&] { return statusOf(2) == QStringLiteral("Used"); }, 10s));

    // The drawn top of the list: "port city" per row.
    const auto top = [&](int count) {
        QStringList shown;
        for (int index = 0; index < count; ++index) shown << cellText(index, "port") + " " + cellText(index, "city");
        return shown;
    };
    const auto row = [&](int64_t port, const char* city) {
        return QStringLiteral("%1 %2").arg(port).arg(QLatin1String(city));
    };
    auto* cityHeader = hand.find(QStringLiteral("sortColumn_city"), table);
    ASSERT_TRUE(cityHeader);
    auto* cityTitle = hand.find(QStringLiteral("sortTitle"), cityHeader);
    ASSERT_TRUE(cityTitle);
    const QPointF onTitle = cityTitle->mapToItem(cityHeader, QPointF(cityTitle->width() / 2, cityTitle->height() / 2));
    const auto drawsCityDescending = [&] {
        auto* up = hand.find(QStringLiteral("sortUp"), cityHeader);
        auto* down = hand.find(QStringLiteral("sortDown"), cityHeader);
        return cityHeader->property("isElementSort").toBool() &&
               cityHeader->property("sortState").toInt() == static_cast<int>(kit::SortState::Down) && up && down &&
               up->property("color") != down->property("color");
    };
    for (auto state : {kit::SortState::Up, kit::SortState::Down}) {
        ASSERT_TRUE(hand.click(cityHeader, onTitle)) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState(
            [&] { return cityHeader->property("sortState").toInt() == static_cast<int>(state); }, 5s));
        waitForState([] { return false; }, 600ms);  // two taps, not a double click
    }
    const QString sorted = QStringList{row(portStart, "Vancouver"), row(portStart + 2, "Ho Chi Minh City"),
                                       row(portStart + 1, ""), row(portStart + 3, "")}
                               .join(QStringLiteral(" | "));
    ASSERT_TRUE(waitForState([&] { return top(4).join(QStringLiteral(" | ")) == sorted; }, 5s))
        << top(4).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(drawsCityDescending());
    const qreal place = rows->property("contentY").toReal();

    // The script: Tokyo on the sixth port, then the Vancouver port freed.
    ASSERT_TRUE(forward(portStart + 5, "country=JP&city=Tokyo"));
    EXPECT_TRUE(callLocalApi(QStringLiteral("port_free?ports=%1").arg(portStart)).contains("Success"));
    ASSERT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s));
    const QString expected = QStringList{row(portStart + 5, "Tokyo"), row(portStart + 2, "Ho Chi Minh City"),
                                         row(portStart, ""), row(portStart + 1, ""), row(portStart + 3, "")}
                                 .join(QStringLiteral(" | "));
    const auto drawn = [&] { return top(5).join(QStringLiteral(" | ")); };
    EXPECT_TRUE(waitForState([&] { return drawn() == expected; }, 10s)) << "drawn: " << drawn().toStdString();
    // Later reloads of the same change leave it so.
    waitForState([] { return false; }, 1s);
    EXPECT_EQ(drawn().toStdString(), expected.toStdString());
    EXPECT_TRUE(drawsCityDescending()) << "the header no longer draws City descending";
    EXPECT_EQ(rows->property("contentY").toReal(), place);
    saveScreenshot(QStringLiteral("forward-list-sorted-after-script"));
}

// Under a hard limit of open files too low for the saved range, the start
// refuses the range and holds none. The user hears why and what to do once,
// where the user looks at start (the check's card, not its advice to close
// programs); the row menu offers no port as free, and picking it, or a
// forward of every port, says the refusal in the toast, never the core's
// record; Settings marks the saved range as not open, as the local API's
// reply does.
TEST_F(ProxyForwarding, ARangeRefusedForTheLimitIsSaidWhereTheUserLooks) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const rlimit lowered{1024, 1024};
    if (original.rlim_max < lowered.rlim_max) GTEST_SKIP() << "the hard limit here is " << original.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }  // raising it again needs root, as the tests run
    } restore{original};
    ASSERT_TRUE(useRangeOf(1999));
    recordToasts();
    ASSERT_TRUE(launchWithSavedSignIn());
    ASSERT_TRUE(putOffUpdateOffer());
    const QString range = QStringLiteral("The port range %1-%2 is not open: A range of 1999 ports needs")
                              .arg(portStart)
                              .arg(portStart + 1998);
    // The start's check says why no port of the range is held, and what to do.
    auto* check = hand.waitFor(QStringLiteral("environmentPopup"), 20s);
    ASSERT_TRUE(check) << "the start's check said nothing";
    auto* message = hand.find(QStringLiteral("environmentMessage"), check);
    ASSERT_TRUE(message);
    const QString said = message->property("text").toString();
    EXPECT_TRUE(said.startsWith(range)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("raise the limit"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Close the programs"))) << said.toStdString();
    saveScreenshot(QStringLiteral("range-refused-check"));
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("environmentClose"), check))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForNoPopup());
    ASSERT_TRUE(waitForState([&] { return hand.find(QStringLiteral("tableRow0")) != nullptr; }, 20s));
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(toasts.isEmpty()) << "said again at start: " << toasts.join(u" | ").toStdString();

    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    const auto shownToast = [&] {
        return toast->property("shown").toBool() ? toast->property("message").toString() : QString();
    };
    // "Forward port to proxy" offers no port: picked, it says why.
    ASSERT_TRUE(hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), hand.find(QStringLiteral("tableRow0")))));
    auto* menu = hand.waitFor(QStringLiteral("contentMenu"), 5s);
    ASSERT_TRUE(menu);
    auto* ports = hand.waitFor(QStringLiteral("menuEntry0"), 5s, menu);
    ASSERT_TRUE(ports);
    hand.moveTo(UserHand::spotOf(ports));
    EXPECT_FALSE(hand.waitFor(QStringLiteral("childMenu"), 1s)) << "the menu offers ports the core does not hold";
    ASSERT_TRUE(hand.click(ports)) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return shownToast().startsWith(range); }, 10s)) << shownToast().toStdString();
    EXPECT_FALSE(listensOnLoopback(portStart));
    saveScreenshot(QStringLiteral("range-refused-row-menu"));

    // A forward of every port: the core's reason, without its record.
    ASSERT_TRUE(pickFromRowMenu(1, 0));
    const QString why = QStringLiteral("No port range is held: A range of 1999 ports needs");
    EXPECT_TRUE(waitForState([&] { return shownToast().startsWith(why); }, 10s)) << shownToast().toStdString();
    EXPECT_TRUE(shownToast().contains(QStringLiteral("raise the limit"))) << shownToast().toStdString();
    EXPECT_FALSE(shownToast().contains(QStringLiteral("bind_port_error"))) << shownToast().toStdString();
    EXPECT_FALSE(listensOnLoopback(portStart));
    ASSERT_TRUE(waitForIdle());

    // Settings shows the saved range, marked as not open.
    auto* page = openSettings();
    ASSERT_TRUE(page);
    auto* refusal = hand.waitFor(QStringLiteral("rangeRefusal"), 5s, page);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_TRUE(refusal->property("text").toString().startsWith(range))
        << refusal->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("range-refused-settings"));

    const QByteArray reply = callLocalApi(QStringLiteral("proxy?num=1&t=2"));
    EXPECT_TRUE(reply.contains("no port range is held: A range of 1999 ports needs")) << reply.toStdString();
}

// Whatever ends the forwards, the logo stops pulsing with them: a sign-out
// the user asks for, and a session the service would not renew (found out on
// the next request, here the user's "Refresh").
// The terminal says in one line what the sign-out ended.
TEST_F(ProxyForwarding, TheLogoRestsOnceASignOutEndsTheForwards) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardTheFirstPort());
    ASSERT_TRUE(waitForIdle());

    TerminalLines terminal;
    ASSERT_TRUE(hand.click(QStringLiteral("accountRow"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuSignOut"), 5s))) << hand.lastError().toStdString();
    auto* confirm = hand.waitFor(QStringLiteral("signOutPopup"), 5s);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), confirm))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 10s)) << "still signed in";

    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s)) << "the forward outlived the sign-out";
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 5s)) << "the logo pulses with every forward stopped";
    const std::string said = "Signed out: 1 forward ended and the local API on port " + std::to_string(apiPort) +
                             " stopped";
    EXPECT_TRUE(waitForState(
        [&] {
            const auto lines = terminal.lines();
            return std::find(lines.begin(), lines.end(), said) != lines.end();
        },
        5s))
        << ::testing::PrintToString(terminal.lines());
    // The calls into the core that made it are debug lines.
    for (const auto& line : terminal.lines()) {
        EXPECT_TRUE(line != "[Core] stopAll" && line != "[Core] setApiToken") << line;
    }
}

// The terminal says the expiry in one line of words: the service's refusal
// of the refresh and the requests it failed are debug lines.
TEST_F(ProxyForwarding, TheLogoRestsOnceAnExpiredSessionEndsTheForwards) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardTheFirstPort());

    TerminalLines terminal;
    testbed.accounts().expireAccessTokens();
    testbed.accounts().revokeRefreshTokens();
    ASSERT_TRUE(hand.click(QStringLiteral("refreshButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 15s)) << "the session never ended";

    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s)) << "the forward outlived the session";
    EXPECT_TRUE(waitForState([&] { return !logoPulses(); }, 5s)) << "the logo pulses with every forward stopped";
    ASSERT_TRUE(waitForState(
        [&] {
            const auto lines = terminal.lines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const auto& line) { return line.starts_with("The session expired"); });
        },
        5s))
        << ::testing::PrintToString(terminal.lines());
    waitForState([] { return false; }, 1s);
    for (const auto& line : terminal.lines()) {
        EXPECT_EQ(line.find("[TOKEN] refresh error"), std::string::npos) << line;
        EXPECT_EQ(line.find("TokenError"), std::string::npos) << line;
    }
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

// An outgoing connection's port (a socket bound there, no program listening)
// holds the first port of the range at start. The card offers nothing to
// end: it says the system holds the port for a while and that it is tried
// again; "OK" keeps the forward waiting, and once the socket lets go the core
// holds the port without a range change and the forward goes on.
TEST_F(ProxyForwarding, APortTheSystemHoldsIsWaitedForAndTheForwardGoesOnOnceFree) {
    const int outgoing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(outgoing, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(portStart));
    ASSERT_EQ(::bind(outgoing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ASSERT_TRUE(launchSignedIn());
    recordToasts();
    ASSERT_TRUE(pickFromRowMenu(0, 0));  // "Forward port to proxy", the held port
    auto* card = hand.waitFor(QStringLiteral("busyPortPopup"), 5s);
    ASSERT_TRUE(card) << "no busy-port card";
    auto* desc = hand.find(QStringLiteral("popupDesc"), card);
    ASSERT_TRUE(waitForState(
        [&] { return desc->property("text").toString().contains(QStringLiteral("in use by the system")); }, 5s))
        << desc->property("text").toString().toStdString();
    const QString text = desc->property("text").toString();
    EXPECT_TRUE(text.contains(QStringLiteral("Port %1 is in use by the system for a while.").arg(portStart)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tried again"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("disable the program"))) << text.toStdString();
    auto* confirm = hand.find(QStringLiteral("confirmButton"), card);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("OK"));
    saveScreenshot(QStringLiteral("busy-port-card-system"));

    ASSERT_TRUE(hand.click(confirm)) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("busyPortPopup")); }, 5s));
    EXPECT_TRUE(waitForState([&] { return toastSays(QStringLiteral("the forward goes on once it is free")); }, 5s));
    waitForState([] { return false; }, 3s);  // tries of the port while it is held
    EXPECT_FALSE(listensOnLoopback(portStart));

    ::close(outgoing);
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 30s))
        << "the forward the user asked for did not go on once the port was free";
    EXPECT_EQ(settings::read(settings::startPort), portStart);
}

// A saved forward whose port another program holds at start waits for it:
// one notice at start names the port and its holder, the forwarded-ports
// list shows its proxy waiting for the port, the local API lists it and
// refuses a new forward there naming its proxy, the row menu offers to
// replace it, and it comes back once the holder ends.
TEST_F(ProxyForwarding, ASavedForwardWaitingForItsPortIsShownKeptAndComesBack) {
    const int64_t port = portStart + 1;
    auto holder = std::make_unique<PortHolders>(static_cast<int>(port));
    ASSERT_TRUE(holder->started());
    const QString holderName = QStringLiteral("%1 (pid %2)")
                                   .arg(QString::fromStdString(programNameOf(holder->pid())))
                                   .arg(holder->pid());
    ASSERT_TRUE(saveForwardForLaunch(port));

    recordToasts();
    TerminalLines terminal;
    ASSERT_TRUE(launchSignedIn());
    const QString notice = QStringLiteral("A saved forward waits for its port: %1 (held by %2).").arg(port).arg(holderName);
    EXPECT_TRUE(waitForState([&] { return toastSays(notice); }, 10s)) << "the notice was not shown";
    // The terminal says it once, in the restore's line.
    const std::string named = QStringLiteral("%1 (held by %2)").arg(port).arg(holderName).toStdString();
    const auto naming = [&] {
        std::vector<std::string> found;
        for (const auto& line : terminal.lines()) {
            if (line.find(named) != std::string::npos) found.push_back(line);
        }
        return found;
    };
    EXPECT_TRUE(waitForState([&] { return !naming().empty(); }, 10s)) << "no terminal line names the port";
    ASSERT_TRUE(waitForIdle());
    const auto lines = naming();
    EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.front().rfind("Restore: 0 of 1 saved forwards are back, 0 skipped, 1 waits for a port", 0), 0u)
        << lines.front();
    // The restore is one event: one line.
    std::vector<std::string> restoreLines;
    for (const auto& line : terminal.lines()) {
        if (line.rfind("Restore", 0) == 0) restoreLines.push_back(line);
    }
    EXPECT_EQ(restoreLines.size(), 1u) << ::testing::PrintToString(restoreLines);

    // The forwarded-ports list: its proxy, waiting, and who holds the port.
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    EXPECT_TRUE(waitForState([&] { return statusOf(1) == QStringLiteral("Waiting"); }, 10s))
        << statusOf(1).toStdString();
    EXPECT_EQ(cellText(1, "port"), QString::number(port));
    auto* bindIp = hand.find(QStringLiteral("cell_bindIp"), forwardRow(1));
    ASSERT_TRUE(bindIp);
    EXPECT_TRUE(waitForState(
        [&] {
            for (auto* text : bindIp->findChildren<QQuickItem*>()) {
                if (text->property("text").toString() == QString::fromStdString(savedProxy().ip)) return true;
            }
            return false;
        },
        5s))
        << "the row does not show the waiting forward's proxy";
    auto* note = hand.find(QStringLiteral("waitingNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("Waiting for the port: %1 (held by %2)")
                                                               .arg(port)
                                                               .arg(holderName)))
        << note->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("forward-list-waiting"));
    ASSERT_TRUE(hand.click(QStringLiteral("closeIcon"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForIdle());

    // The local API lists it and keeps its port from a new forward.
    const QByteArray status = callLocalApi(QStringLiteral("port_status"));
    EXPECT_TRUE(status.contains(QStringLiteral(":%1 offline").arg(port).toUtf8())) << status.toStdString();
    const QByteArray json = callLocalApi(QStringLiteral("port_status?t=2"));
    EXPECT_TRUE(json.contains("\"waiting\":true")) << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("\"holder\":\"%1\"").arg(holderName).toUtf8())) << json.toStdString();
    const QByteArray refused = callLocalApi(
        QStringLiteral("forward?id=%1&port=%2").arg(QString::fromStdString(testbed.proxyOnUpstream(0).id)).arg(port));
    const QString kept = QStringLiteral("kept for the saved forward of proxy %1 (%2)")
                             .arg(QString::fromStdString(savedProxy().objectId), QString::fromStdString(savedProxy().ip));
    EXPECT_TRUE(refused.contains(kept.toUtf8())) << refused.toStdString();

    // The row menu offers to replace it; the user keeps it.
    ASSERT_TRUE(pickFromRowMenu(0, 1));
    auto* card = hand.waitFor(QStringLiteral("busyPortPopup"), 5s);
    ASSERT_TRUE(card) << "no card for the kept port";
    const QString desc = hand.find(QStringLiteral("popupDesc"), card)->property("text").toString();
    EXPECT_TRUE(desc.contains(QStringLiteral("replace the saved forward"))) << desc.toStdString();
    EXPECT_TRUE(desc.contains(kept)) << desc.toStdString();
    EXPECT_EQ(hand.find(QStringLiteral("confirmButton"), card)->property("text").toString(), QStringLiteral("Replace"));
    saveScreenshot(QStringLiteral("busy-port-card-replace"));
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("cancelButton"), card))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForNoPopup());

    // The holder ends: the saved forward comes back on its port.
    holder.reset();
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(port); }, 30s)) << "the saved forward did not come back";
    EXPECT_TRUE(waitForState([&] { return logoPulses(); }, 10s));
    const QByteArray back = callLocalApi(QStringLiteral("port_status?t=2"));
    EXPECT_TRUE(back.contains(QStringLiteral(":%1\"").arg(port).toUtf8())) << back.toStdString();
    EXPECT_FALSE(back.contains("\"waiting\"")) << back.toStdString();
}

}  // namespace
}  // namespace zantaro::test
