// The local API's port as the user's own while the application runs, with
// another account in a bind-and-listen loop on it: a Restart to a port that
// account got first leaves the old port serving and names the holder on the
// API screen until the next action, and a sign-out keeps the port (clients
// refused at once) for the sign-in to serve there again. An API whose port
// another account held at the start, and let go, is shown serving as the
// core serves it.
#include "app/e2e/app_window_fixture.h"

#include "shell/state/app_data_manager.h"

#include "support/free_ports.h"
#include "support/loopback.h"
#include "support/other_account.h"
#include "support/port_taker.h"
#include "support/terminal_lines.h"

#include <QProcess>

#include <algorithm>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

class ApiPortWindow : public AppWindowTest {
protected:
    // The HTTP status the local API gives a script at `port`; 0 when
    // nothing answered.
    int statusAt(int64_t port) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                    QStringLiteral("http://127.0.0.1:%1/api/port_status").arg(port)});
        waitForState([&] { return curl.state() == QProcess::NotRunning; }, 10s);
        return curl.readAllStandardOutput().toInt();
    }

    // Another account grabbing both wildcards of each port, as fast as it can.
    static std::unique_ptr<PortTakerOfNobody> grabbing(std::initializer_list<int64_t> ports) {
        std::vector<ip::tcp::endpoint> endpoints;
        for (const int64_t port : ports) {
            endpoints.emplace_back(ip::address_v4::any(), static_cast<uint16_t>(port));
            endpoints.emplace_back(ip::address_v6::any(), static_cast<uint16_t>(port));
        }
        return std::make_unique<PortTakerOfNobody>(endpoints, PortTakerOfNobody::Way::Grab);
    }

    // How many of the terminal's lines hold `text`.
    static size_t linesWith(const TerminalLines& terminal, const std::string& text) {
        const auto lines = terminal.lines();
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    QString shown(const char* name) {
        auto* item = hand.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }

    bool signOut() {
        if (!hand.click(QStringLiteral("accountRow"))) return false;
        if (!hand.click(hand.waitFor(QStringLiteral("menuSignOut"), 5s))) return false;
        auto* confirm = hand.waitFor(QStringLiteral("signOutPopup"), 5s);
        return confirm && hand.click(hand.find(QStringLiteral("confirmButton"), confirm)) &&
               hand.waitFor(QStringLiteral("accountSignIn"), 10s);
    }

    bool signInOnTheCard() {
        if (!hand.click(QStringLiteral("accountSignIn"))) return false;
        auto* card = hand.waitFor(QStringLiteral("loginPanel"), 5s);
        if (!card) return false;
        const auto input = [&](const char* box) {
            return hand.find(QStringLiteral("input"), hand.find(QString::fromLatin1(box), card));
        };
        const auto& demo = testbed.demoAccount();
        if (!hand.typeInto(input("emailBox"), QString::fromStdString(demo.email)) ||
            !hand.typeInto(input("passwordBox"), QString::fromStdString(demo.password))) {
            return false;
        }
        auto* button = hand.find(QStringLiteral("loginPrimaryButton"), card);
        return button && waitForState([&] { return button->isEnabled(); }, 2s) && hand.click(button) &&
               waitForState([] { return shell::AppDataManager::shared().accessToken().has_value(); }, 15s);
    }
};

TEST_F(ApiPortWindow, ARestartToAPortAnotherAccountGotFirstKeepsTheOldOneServingAndNamesItsHolder) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const TerminalLines terminal;
    ASSERT_TRUE(launchSignedIn());
    ASSERT_EQ(statusAt(apiPort), 200);
    const int64_t next = findFreePortRange(1);
    ASSERT_NE(next, 0);
    auto grab = grabbing({apiPort, next});
    ASSERT_TRUE(grab->running());
    ASSERT_TRUE(waitForState([&] { return grab->listened(2); }, 5s)) << "the other account did not get the new port";

    ASSERT_TRUE(typeApiPort(next));
    ASSERT_TRUE(hand.click(QStringLiteral("restartButton"))) << hand.lastError().toStdString();

    // The screen says who holds the port asked for, and shows the one that serves.
    ASSERT_TRUE(waitForState([&] { return !shown("apiState").isEmpty(); }, 15s)) << "the screen said nothing";
    ASSERT_TRUE(waitForIdle());
    const QString state = shown("apiState");
    // In the window's words, as Settings says a port it can not use, not
    // the socket's error.
    EXPECT_TRUE(state.contains(QStringLiteral("Port %1 can not be used: held by ").arg(next)) &&
                state.endsWith(QStringLiteral("of another account (nobody)")))
        << state.toStdString();
    EXPECT_FALSE(state.contains(QStringLiteral("listen tcp"))) << state.toStdString();
    // The field keeps the port asked for, beside the line that says why;
    // the request line shows the port a script can call.
    EXPECT_EQ(shown("portField"), QString::number(next));
    EXPECT_TRUE(shown("urlLine").contains(QStringLiteral("127.0.0.1:%1/").arg(apiPort)))
        << shown("urlLine").toStdString();
    saveScreenshot(QStringLiteral("api-port-held-by-another-account"));

    EXPECT_EQ(statusAt(apiPort), 200) << "the old port stopped serving";
    ASSERT_TRUE(grab->waitRounds(200));
    EXPECT_FALSE(grab->listened(0) || grab->listened(1)) << "another account listens on the API's port";

    // The reason stays where the user reads it, and nothing starts the old
    // port again behind the user's back.
    const size_t startsBefore = linesWith(terminal, "Start Http at port ");
    waitForState([] { return false; }, 4s);
    EXPECT_EQ(shown("apiState"), state) << "the reason did not stay";
    EXPECT_EQ(shown("portField"), QString::number(next));
    EXPECT_EQ(linesWith(terminal, "Start Http at port "), startsBefore) << "the API was started again";

    // A sign-out stops the API: the port it could not have is asked for no
    // more, and no toast says it is.
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(signOut()) << hand.lastError().toStdString();
    waitForState([] { return false; }, 1500ms);
    EXPECT_FALSE(toastText().contains(QStringLiteral("local API"))) << toastText().toStdString();
}

// Another account holds the API's port when the application starts, then
// lets it go: the core serves there by itself, and the window says what the
// core does (the API screen shows the port serving, a sign-out names the
// API it stopped). The wait is said once, and its end in one line and a
// toast that says it ended, in place of any toast of the wait.
TEST_F(ApiPortWindow, AnApiThatGetsItsPortOnlyAfterTheStartIsShownServingAndItsSignOutNamesIt) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ListenerOfNobody other(ip::make_address("127.0.0.1"), static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(other.listening());
    const TerminalLines terminal;
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(hand.waitFor(QStringLiteral("portField"), 5s));
    ASSERT_TRUE(
        waitForState([&] { return shown("apiState").contains(QStringLiteral("waits for port %1").arg(apiPort)); }, 15s))
        << "the screen said " << shown("apiState").toStdString();
    EXPECT_TRUE(shown("apiState").contains(QStringLiteral("Port %1 can not be used: held by ").arg(apiPort)) &&
                shown("apiState").endsWith(QStringLiteral("of another account (nobody)")))
        << shown("apiState").toStdString();
    EXPECT_FALSE(shown("apiState").contains(QStringLiteral("listen tcp"))) << shown("apiState").toStdString();
    // A few of the core's tries go by while the port is held: the wait is
    // said once. (A try while the holder ends may read it half gone, its
    // socket without its process, and say that cause once more.)
    waitForState([] { return false; }, 5s);
    EXPECT_EQ(linesWith(terminal, "The local API does not serve"), 1u) << "the wait was not said once";

    other.end();
    ASSERT_TRUE(waitForState([&] { return statusAt(apiPort) == 200; }, 15s)) << "the API did not start by itself";
    EXPECT_TRUE(waitForState([&] { return shown("apiState").isEmpty(); }, 5s))
        << "the screen still says " << shown("apiState").toStdString();
    // Its end is said as the end: no toast goes on saying that it waits.
    const QString ended = QStringLiteral("The local API serves at 127.0.0.1:%1 now: its port is free again").arg(apiPort);
    EXPECT_TRUE(waitForState([&] { return toastText() == ended; }, 2s)) << "the toast says " << toastText().toStdString();
    EXPECT_EQ(shown("portField"), QString::number(apiPort));
    EXPECT_TRUE(shown("urlLine").contains(QStringLiteral("127.0.0.1:%1/").arg(apiPort)))
        << shown("urlLine").toStdString();
    // Away and back, the screen says the same.
    ASSERT_TRUE(openScreen(QStringLiteral("ProxyList")));
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(hand.waitFor(QStringLiteral("portField"), 5s));
    EXPECT_EQ(shown("apiState"), QString());

    const std::string port = std::to_string(apiPort);
    EXPECT_EQ(linesWith(terminal, "Start Http at port " + port + ": the port is free again"), 1u);
    EXPECT_EQ(linesWith(terminal, "local API started at port " + port), 0u) << "the end of the wait was said twice";

    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(signOut()) << hand.lastError().toStdString();
    EXPECT_TRUE(
        waitForState([&] { return consoleHas(QStringLiteral("the local API on port %1 stopped").arg(apiPort)); }, 10s))
        << "the sign-out's line leaves the API out";
}

TEST_F(ApiPortWindow, ASignOutKeepsTheApisPortAndTheSignInServesThereAgain) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(launchSignedIn());
    ASSERT_EQ(statusAt(apiPort), 200);
    auto grab = grabbing({apiPort});
    ASSERT_TRUE(grab->running());
    ASSERT_TRUE(grab->waitRounds(20));

    ASSERT_TRUE(signOut()) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return connectionRefused(static_cast<uint16_t>(apiPort)); }, 10s))
        << "a client of the signed-out API is let in";
    ASSERT_TRUE(grab->waitRounds(200));
    EXPECT_FALSE(grab->listened(0) || grab->listened(1)) << "another account took the API's port at the sign-out";

    ASSERT_TRUE(signInOnTheCard()) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return statusAt(apiPort) == 200; }, 15s)) << "the API did not serve again";
    EXPECT_FALSE(grab->listened(0) || grab->listened(1)) << "another account listens on the API's port";
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(hand.waitFor(QStringLiteral("portField"), 5s));
    EXPECT_EQ(shown("portField"), QString::number(apiPort));
    EXPECT_EQ(shown("apiState"), QString());
}

}  // namespace
}  // namespace zantaro::test
