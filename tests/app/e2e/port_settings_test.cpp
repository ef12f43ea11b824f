// The two ports a user sets by hand, typed where they are drawn: the
// forwarding range on the settings screen, whose check reports each port
// (a port another program holds cannot be used) and which the row menu then
// offers; and the local API's port on the API screen, where the API moves
// once "Restart" is pressed and whose example request names it.
#include "app/e2e/app_window_fixture.h"

#include "port_listeners.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/free_ports.h"
#include "support/port_holders.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <unistd.h>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

class PortSettings : public AppWindowTest {
protected:
    QStringList reportLines() const { return linesShownIn(QStringLiteral("portCheckLines")); }

    // The check of the two ports from `start` shows, the second one held by
    // `holder`, another program. (The window never names its own process as
    // a holder: a listener of the test's own would be said without a name.)
    ::testing::AssertionResult reportsSecondPortHeldBy(int64_t start, pid_t holder) {
        const QStringList expected = {QStringLiteral("Port %1 can be used").arg(start),
                                      QStringLiteral("Port %1 can not be used: held by %2 (pid %3)")
                                          .arg(start + 1)
                                          .arg(QString::fromStdString(net::programName(holder)))
                                          .arg(holder)};
        const bool shown = waitForState(
            [&] {
                const auto lines = reportLines();
                return lines.size() == 2 && lines.contains(expected[0]) && lines.contains(expected[1]);
            },
            10s);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the check shows " << reportLines().join(u" | ").toStdString();
    }
};

TEST_F(PortSettings, ANewRangeIsCheckedPortByPortAndOfferedByTheRowMenu) {
    ASSERT_TRUE(launchSignedIn());
    const int64_t start = findFreePortRange(2);
    ASSERT_NE(start, 0);
    // Another program holds the range's second port.
    PortHolders holder(static_cast<int>(start + 1));
    ASSERT_TRUE(holder.started());

    ASSERT_TRUE(openSettings());
    auto* begin = hand.find(QStringLiteral("beginPortField"));
    auto* count = hand.find(QStringLiteral("portNumberField"));
    ASSERT_TRUE(begin && count);
    ASSERT_TRUE(retype(hand.find(QStringLiteral("input"), begin), QString::number(start)));
    ASSERT_TRUE(retype(hand.find(QStringLiteral("input"), count), QStringLiteral("2")));
    ASSERT_TRUE(hand.click(QStringLiteral("savePortsButton"))) << hand.lastError().toStdString();

    // The busy port is named with its holder.
    EXPECT_TRUE(reportsSecondPortHeldBy(start, holder.pid()));
    EXPECT_EQ(settings::read(settings::startPort), start);
    EXPECT_EQ(settings::read(settings::limitPort), 2);
    saveScreenshot(QStringLiteral("settings-ports"));

    // The row menu of a list offers the new range.
    ASSERT_TRUE(openScreen(QStringLiteral("ProxyList")));
    ASSERT_TRUE(waitForIdle());
    auto* ports = openRowMenuGroup(0, 0);
    ASSERT_TRUE(ports);
    auto* first = hand.waitFor(QStringLiteral("menuEntry0"), 5s, ports);
    ASSERT_TRUE(first);
    EXPECT_EQ(menuEntryTitle(first), QStringLiteral("%1(Free)").arg(start));
    EXPECT_FALSE(hand.find(QStringLiteral("menuEntry2"), ports)) << "the menu offers more than the range's two ports";
}

// A script moves the range through the local API while the settings screen
// is open: its fields show the new range at once, not once the screen is
// left and opened again.
TEST_F(PortSettings, ARangeTheLocalApiSetsShowsAtOnceOnTheOpenScreen) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    auto* begin = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("beginPortField")));
    auto* count = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("portNumberField")));
    ASSERT_TRUE(begin && count);
    EXPECT_EQ(begin->property("text").toString(), QString::number(portStart));
    const int64_t start = findFreePortRange(4);
    ASSERT_NE(start, 0);

    QProcess curl;
    curl.start(
        QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
         QStringLiteral("http://127.0.0.1:%1/api/set_port_range?start_port=%2&port_num=4").arg(apiPort).arg(start)});
    ASSERT_TRUE(waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s));
    ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] {
            return begin->property("text").toString() == QString::number(start) &&
                   count->property("text").toString() == QStringLiteral("4");
        },
        5s))
        << "the screen shows " << begin->property("text").toString().toStdString() << " and "
        << count->property("text").toString().toStdString();
    EXPECT_EQ(settings::read(settings::startPort), start);
    saveScreenshot(QStringLiteral("settings-range-by-api"));
}

// A range a script sets through the local API, one of whose ports another
// program holds: the open screen says what the user's own Set says, the busy
// port named with its holder.
TEST_F(PortSettings, ARangeTheLocalApiSetsIsCheckedPortByPortAsTheUsersOwn) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    const int64_t start = findFreePortRange(2);
    ASSERT_NE(start, 0);
    PortHolders holder(static_cast<int>(start + 1));
    ASSERT_TRUE(holder.started());

    const QByteArray said = callLocalApi(QStringLiteral("set_port_range?start_port=%1&port_num=2").arg(start));
    EXPECT_TRUE(said.startsWith("Some port error")) << said.toStdString();
    EXPECT_TRUE(reportsSecondPortHeldBy(start, holder.pid()));
    saveScreenshot(QStringLiteral("settings-range-by-api-busy-port"));
}

// Past the last TCP port the field keeps what fits and says so at once,
// before anything is set: the field shows the number the toast names.
TEST_F(PortSettings, AStartPortPastTheLastPortIsCutVisiblyWithTheRealBound) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    auto* begin = hand.find(QStringLiteral("beginPortField"));
    ASSERT_TRUE(begin);
    auto* input = hand.find(QStringLiteral("input"), begin);
    ASSERT_TRUE(retype(input, QStringLiteral("70000")));

    auto* toast = hand.find(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    EXPECT_TRUE(waitForState([&] { return toast->property("shown").toBool(); }, 3s)) << "no word on the cut";
    EXPECT_EQ(toast->property("message").toString(),
              QStringLiteral("Start Port must be 65535 or less (70000 became 7000)"));
    EXPECT_TRUE(waitForState([&] { return input->property("text").toString() == QStringLiteral("7000"); }, 3s))
        << "the field shows " << input->property("text").toString().toStdString();
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("settings-start-port-cut"));
    EXPECT_EQ(settings::read(settings::startPort), portStart) << "nothing is set before Set";

    // Every TCP port is a start port the screen takes, as the local API does.
    ASSERT_TRUE(retype(input, QStringLiteral("65535")));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("65535"));
    ASSERT_TRUE(
        retype(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("portNumberField"))), QStringLiteral("1")));
    ASSERT_TRUE(hand.click(QStringLiteral("savePortsButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return settings::read(settings::startPort) == 65535; }, 5s));
    EXPECT_EQ(settings::read(settings::limitPort), 1);
}

// A stored 0 ports stands for the default 20: after 0 and Set the field
// shows the 20 in force, as the screen opened anew does.
TEST_F(PortSettings, ZeroPortsSetShowsTheDefaultInForce) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    auto* count = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("portNumberField")));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->property("text").toString(), QString::number(kPortCount));
    ASSERT_TRUE(retype(count, QStringLiteral("0")));
    ASSERT_TRUE(hand.click(QStringLiteral("savePortsButton"))) << hand.lastError().toStdString();

    const QString inForce = QString::number(settings::limitPort.fallback);
    EXPECT_EQ(settings::read(settings::limitPort), settings::limitPort.fallback);
    EXPECT_TRUE(waitForState([&] { return count->property("text").toString() == inForce; }, 3s))
        << "the field shows " << count->property("text").toString().toStdString() << " while " << inForce.toStdString()
        << " ports are in force";
    saveScreenshot(QStringLiteral("settings-zero-ports"));

    // The screen opened anew shows the same.
    ASSERT_TRUE(openScreen(QStringLiteral("ProxyList")));
    ASSERT_TRUE(openSettings());
    count = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("portNumberField")));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->property("text").toString(), inForce);
}

TEST_F(PortSettings, TheApiMovesToThePortTypedOnItsScreen) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(apiPort); }, 10s)) << "the local API never listened";
    const int64_t newPort = findFreePortRange(1);
    ASSERT_NE(newPort, 0);

    ASSERT_TRUE(typeApiPort(newPort));
    ASSERT_TRUE(hand.click(QStringLiteral("restartButton"))) << hand.lastError().toStdString();

    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(newPort); }, 15s)) << "the API did not move";
    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(apiPort); }, 10s)) << "the old port still serves";
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(settings::read(settings::httpPort), newPort);

    // The example request names the new port, and Copy puts it on the clipboard.
    auto* url = hand.find(QStringLiteral("urlLine"));
    ASSERT_TRUE(url);
    EXPECT_TRUE(waitForState([&] { return url->property("text").toString().contains(QString::number(newPort)); }, 5s))
        << url->property("text").toString().toStdString();
    ASSERT_TRUE(hand.click(QStringLiteral("copyButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(
        waitForState([&] { return QGuiApplication::clipboard()->text() == url->property("text").toString(); }, 3s))
        << QGuiApplication::clipboard()->text().toStdString();
}

// A field left empty, or 0, names no port: "Restart" moves the API to the
// default port, as a stored port of none reads. The field, the example
// request, Copy and the guide's examples then name the port the API answers
// on, not the one it left, as the screen opened anew does.
TEST_F(PortSettings, RestartWithNoPortTypedShowsTheDefaultPortInForce) {
    const qint64 inForce = settings::httpPort.fallback;
    if (listensOnLoopback(inForce)) {
        GTEST_SKIP() << "another program listens on " << inForce << ", the default API port this test moves the API to";
    }
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(apiPort); }, 10s)) << "the local API never listened";
    const int64_t typedPort = findFreePortRange(1);
    ASSERT_NE(typedPort, 0);
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    auto* field = hand.waitFor(QStringLiteral("portField"), 5s);
    ASSERT_TRUE(field);

    // What the screen names, read where the user reads it.
    const QString address = QStringLiteral("127.0.0.1:%1/").arg(inForce);
    const auto showsPortInForce = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(waitForState([&] { return field->property("text").toString() == QString::number(inForce); }, 5s))
            << "the field shows \"" << field->property("text").toString().toStdString() << "\"";
        auto* url = hand.find(QStringLiteral("urlLine"));
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->property("text").toString().contains(address))
            << url->property("text").toString().toStdString();
        ASSERT_TRUE(hand.click(QStringLiteral("copyButton"))) << hand.lastError().toStdString();
        EXPECT_TRUE(
            waitForState([&] { return QGuiApplication::clipboard()->text() == url->property("text").toString(); }, 3s))
            << QGuiApplication::clipboard()->text().toStdString();
        auto* example = hand.find(QStringLiteral("exampleLine"));
        ASSERT_TRUE(example);
        EXPECT_TRUE(example->property("text").toString().contains(address + QStringLiteral("api/")))
            << example->property("text").toString().toStdString();
        // The API answers there.
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                    QStringLiteral("http://%1api/port_status").arg(address)});
        ASSERT_TRUE(waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s));
        EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("200")) << curl.readAllStandardError().toStdString();
    };

    // The field emptied, then Restart.
    ASSERT_TRUE(retype(field, QString()));
    ASSERT_TRUE(hand.click(QStringLiteral("restartButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(inForce); }, 15s)) << "the API did not move";
    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(apiPort); }, 10s)) << "the old port still serves";
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(settings::read(settings::httpPort), inForce);
    showsPortInForce("an empty field");
    saveScreenshot(QStringLiteral("api-port-empty-restart"));

    // A port typed moves it there; then 0, and Restart.
    ASSERT_TRUE(retype(field, QString::number(typedPort)));
    ASSERT_TRUE(hand.click(QStringLiteral("restartButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(typedPort) && !listensOnLoopback(inForce); }, 15s))
        << "the API did not move to the port typed";
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(retype(field, QStringLiteral("0")));
    ASSERT_TRUE(hand.click(QStringLiteral("restartButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(inForce) && !listensOnLoopback(typedPort); }, 15s))
        << "the API did not move back to the default";
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(settings::read(settings::httpPort), inForce);
    showsPortInForce("0 typed");
    saveScreenshot(QStringLiteral("api-port-zero-restart"));
}

}  // namespace
}  // namespace zantaro::test
