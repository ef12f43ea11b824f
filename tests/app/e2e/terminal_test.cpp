// What the terminal shows of a normal run: one line per event. Traces that
// are no event (a dropdown's focus, the renewal values handed over, the
// queue's banners, a request refused because nobody is signed in) wait for
// ZANTARO_DEBUG_LOG, a one-minute refresh that brought nothing new adds no
// line, the device's fingerprint never shows, and the screens print no QML
// warning (the binary's main fails a test on any).
#include "app/e2e/app_window_fixture.h"

#include "shell/window/app_delegate.h"

#include "port_listeners.h"

#include "support/free_ports.h"
#include "support/other_account.h"
#include "support/port_holders.h"
#include "support/terminal_lines.h"
#include "testbed/rest/service_routes.h"

#include <regex>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// The window tests' main starts each with the debug lines off, as a user's
// run has them.
class Terminal : public AppWindowTest {
protected:
    // The lines that hold `text`.
    QStringList linesWith(const QString& text) const {
        QStringList found;
        for (const QString& line : consoleLines()) {
            if (line.contains(text)) found << line;
        }
        return found;
    }

    void expectNoTraces() {
        const char* traces[] = {"set is Forcus",     "ENABLE x RENEW",   "ENABLE x VALUE",       "===",
                                "Port: ",            "response: ",       "TokenError.notSignin", "deviceFingerprint",
                                "deviceInfo=%7B",    "[Core] checkPort", "listeners of tcp:",    "AUTH token",
                                "[TOKEN]: ",         "Bearer md5:",      "[DEBUG]"};
        for (const char* trace : traces) {
            EXPECT_TRUE(linesWith(QString::fromLatin1(trace)).isEmpty())
                << linesWith(QString::fromLatin1(trace)).join(u'\n').left(400).toStdString();
        }
    }
};

TEST_F(Terminal, ASignedInStartAndAQuietRefreshPrintOnlyEvents) {
    ASSERT_TRUE(launchSignedIn());
    // A dropdown opened and closed, as a user looks at the filters.
    ASSERT_TRUE(hand.click(QStringLiteral("countryField"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("dropdownList"), 5s));
    auto* header = hand.find(QStringLiteral("header"));
    hand.clickAt(header->mapToScene(QPointF(header->width() / 2, 8)));
    ASSERT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("dropdownList")); }, 3s));
    ASSERT_TRUE(waitForIdle());
    expectNoTraces();
    EXPECT_EQ(linesWith(QStringLiteral("VERSION: ")).size(), 1);

    // The one-minute refresh, with nothing changed at the service.
    const auto printed = consoleLines().size();
    ASSERT_TRUE(shell::AppDelegate::current());
    shell::AppDelegate::current()->timmerQueue();
    ASSERT_TRUE(waitForState(
        [&] { return testbed.requestLog().forPath("/shared/module_promotion/v1/promotions/get-list").size() >= 2; },
        10s));
    waitForState([] { return false; }, 2s);
    const QStringList added = consoleLines().mid(printed);
    EXPECT_TRUE(added.isEmpty()) << added.join(u'\n').toStdString();
    expectNoTraces();
}

// Every screen of the left menu, the settings, and the forwarded-ports list
// with a saved forward waiting for its port (its note shown), as a user
// visits them: the terminal gets no QML warning, and no trace either.
TEST_F(Terminal, VisitingTheMainScreensPrintsNoQmlWarning) {
    const int64_t waiting = portStart + 1;
    PortHolders holder(static_cast<int>(waiting));
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(saveForwardForLaunch(waiting));
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForIdle());

    for (const char* screen : {"TodayList", "Favorite", "Api", "More", "ProxyList"}) {
        SCOPED_TRACE(screen);
        ASSERT_TRUE(openScreen(QString::fromLatin1(screen)));
        ASSERT_TRUE(waitForIdle());
    }
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(openScreen(QStringLiteral("ProxyList")));
    ASSERT_TRUE(waitForIdle());

    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    ASSERT_TRUE(waitForState(
        [&] {
            auto* note = hand.find(QStringLiteral("waitingNote"));
            return note && note->isVisible() && note->height() > 0;
        },
        10s))
        << "no note on the waiting forward";
    saveScreenshot(QStringLiteral("screens-forward-list-waiting"));
    ASSERT_TRUE(hand.click(QStringLiteral("closeIcon"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForIdle());
    expectNoTraces();
}

// What the terminal got since `from`, one line a row, for a failure message.
std::string shown(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return text;
}

// A forward from a row menu that the service refuses, a single one and a
// list, for a spent balance or any other reason: the terminal gets one line,
// the service's words in it, whoever prints it (the core shares the
// terminal with the window).
TEST_F(Terminal, AForwardTheServiceRefusesIsOneLineInTheServicesWords) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForIdle());
    TerminalLines terminal;
    const struct {
        const char* name;
        const char* route;
        int group;  // the row menu's entry: 0 the ports, 1 "Forward all"
        const char* message;
        std::string line;  // the one line, a port's number as "PORT"
    } cases[] = {
        {"one port, refused", testbed::paths::RequestConnect, 0, "Proxy is busy",
         R"(Forwarding proxy \S+ to port PORT failed: the service did not give the proxy: Proxy is busy \(400\))"},
        {"one port, no balance", testbed::paths::RequestConnect, 0, "Insufficient Balance",
         R"(Forwarding proxy \S+ to port PORT failed: the service did not give the proxy: Insufficient Balance \(400\))"},
        {"every port, no balance", testbed::paths::RequestMultipleConnect, 1, "Insufficient Balance",
         R"(Forwarding a list of proxies failed: the service did not give the proxies: Insufficient Balance \(400\))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testbed.faults().addRestRule({.path = c.route, .times = 1, .status = 400, .message = c.message});
        const size_t from = terminal.lines().size();
        ASSERT_TRUE(pickFromRowMenu(c.group, 0));
        ASSERT_TRUE(waitForState([&] { return toastText().contains(QString::fromLatin1(c.message)); }, 10s))
            << "the window said \"" << toastText().toStdString() << "\"";
        ASSERT_TRUE(waitForIdle());
        const auto lines = terminal.since(from);
        ASSERT_EQ(lines.size(), 1u) << shown(lines);
        const std::string line = std::regex_replace(c.line, std::regex("PORT"), std::to_string(portStart));
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(line))) << shown(lines);
    }
}

// The forwarded-ports popup's Test: one line for the whole test, however
// many ports it tried. Only a forwarded port is online or offline: the free
// ports of the range, which the popup lists too, are said apart.
TEST_F(Terminal, ThePopupsTestIsOneLineWithItsCounts) {
    const struct {
        const char* name;
        int group;  // the row menu's entry: 0 the first port, 1 "Forward all"
        size_t forwarded;
        std::string line;
    } cases[] = {
        {"one port forwarded", 0, 1, "Port test: 1 port, 0 online, 1 offline; 2 not forwarded"},
        {"every port forwarded", 1, kPortCount, "Port test: 3 ports, 2 online, 1 offline"},
    };
    ASSERT_TRUE(launchSignedIn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pickFromRowMenu(c.group, 0));
        ASSERT_TRUE(waitForState([&] { return savedForwardCount() == c.forwarded; }, 30s));
        ASSERT_TRUE(waitForIdle());
        ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
        ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
        auto* loader = hand.find(QStringLiteral("forwardListLoader"));
        auto* popup = loader ? loader->property("item").value<QObject*>() : nullptr;
        auto* model = popup ? popup->property("viewModel").value<QObject*>() : nullptr;
        ASSERT_TRUE(model);
        // The last forwarded port's upstream turns its test down.
        testbed.faults().addConnectRule({.host = testbed::names::ConnectivityTest, .times = 1, .rep = 0x07});

        TerminalLines terminal;
        ASSERT_TRUE(hand.click(QStringLiteral("testButton"))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState([&] { return model->property("isTestDone").toBool(); }, 30s))
            << "the test never ended";
        // The terminal's copy is read from its pipe on a thread of its own: on a
        // busy machine the line may reach it a moment after the screen says done.
        waitForState([&] { return !terminal.since(0).empty(); }, 10s);
        const auto lines = terminal.since(0);
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << shown(lines);
        ASSERT_TRUE(hand.click(QStringLiteral("closeIcon"))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForIdle());
    }
}

// A signed-in start whose saved forward finds its port held by another
// program prints what the README says a start prints, and nothing else: no
// call into the core, no write of the window's own files, no path alone on
// its line; the busy port is named once by the range and once by the
// restore, whose one line says the forward waits.
TEST_F(Terminal, ASignedInStartPrintsOnlyTheLinesTheReadmeNames) {
    const int64_t waiting = portStart + 1;
    PortHolders holder(static_cast<int>(waiting));
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(saveForwardForLaunch(waiting));
    auto terminal = std::make_unique<TerminalLines>();
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForIdle());
    const auto restoreSaid = [&] {
        const auto lines = terminal->lines();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.starts_with("Restore: "); });
    };
    ASSERT_TRUE(waitForState(restoreSaid, 10s)) << "the restore said nothing";
    waitForState([] { return false; }, 2s);
    const auto lines = terminal->lines();
    terminal.reset();

    // What the README says of a start; "[Demo]" is the sign-in this fixture makes.
    const char* said[] = {"VERSION: ",
                          "Ports ",
                          "Get port error ",
                          "update setting",
                          "update auth proxy",
                          "Start Http at port ",
                          "Restore: ",
                          "LIST ITEM: ",
                          "INFO: ",
                          "PROMOTION: ",
                          "[Demo] "};
    for (const auto& line : lines) {
        EXPECT_TRUE(
            std::any_of(std::begin(said), std::end(said), [&](const char* start) { return line.starts_with(start); }))
            << "a line the README does not name: " << line << shown(lines);
    }
    const std::string port = std::to_string(waiting);
    std::vector<std::string> restore;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(restore),
                 [](const auto& line) { return line.starts_with("Restore"); });
    ASSERT_EQ(restore.size(), 1u) << shown(lines);
    EXPECT_TRUE(
        restore[0].starts_with("Restore: 0 of 1 saved forwards are back, 0 skipped, 1 waits for a port "
                               "another program holds: " +
                               port + " (held by "))
        << restore[0];
}

// Every line of a run starts the same way, with the local date and time,
// whoever writes it: the window, the core's log, the core's few lines on
// standard output (a port a list forward passes over), Qt itself.
TEST_F(Terminal, EveryLineOfARunStartsWithItsTime) {
    const int64_t busy = portStart + 1;
    PortHolders holder(static_cast<int>(busy));
    ASSERT_TRUE(holder.started());
    TerminalLines terminal;
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(pickFromRowMenu(1, 0));  // "Forward all", past the busy port
    ASSERT_TRUE(waitForState([&] { return savedForwardCount().value_or(0) > 0; }, 30s));
    ASSERT_TRUE(waitForIdle());
    const auto lines = terminal.asWritten();
    const auto written = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(written("VERSION: ")) << shown(lines);
    EXPECT_TRUE(written("Get port error ")) << shown(lines);
    EXPECT_TRUE(written("Can't open port " + std::to_string(busy))) << shown(lines);
    static const std::regex timed(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \S.*)");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, timed)) << "a line without its time: " << line;
}

// A restart of the local API at a port another account holds: one line,
// the window's own sentence, the address as the header shows it (loopback);
// no line says first that it started.
TEST_F(Terminal, ARestartOfTheApiThatDoesNotGetItsPortIsOneLineInTheWindowsWords) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForIdle());
    const int64_t next = findFreePortRange(1);
    ASSERT_NE(next, 0);
    ListenerOfNobody holder(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(next));
    ASSERT_TRUE(holder.listening());
    ASSERT_TRUE(typeApiPort(next));
    TerminalLines terminal;
    ASSERT_TRUE(hand.click(QStringLiteral("restartButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return toastText().contains(QStringLiteral("can not be used")); }, 15s))
        << "the window said \"" << toastText().toStdString() << "\"";
    ASSERT_TRUE(waitForIdle());
    const std::string line = "The local API stays on port " + std::to_string(apiPort) + ". Port " +
                             std::to_string(next) + " can not be used: held by " + net::programName(holder.pid()) +
                             " (pid " + std::to_string(holder.pid()) + ") of another account (nobody)";
    EXPECT_EQ(terminal.since(0), std::vector<std::string>{line}) << shown(terminal.since(0));
}

// A wrong password is one short line in words, not the reply's record.
TEST_F(Terminal, AWrongPasswordIsOneShortLineInWords) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    auto* card = hand.waitFor(QStringLiteral("loginPanel"), 5s);
    ASSERT_TRUE(card);
    const auto input = [&](const char* box) {
        return hand.find(QStringLiteral("input"), hand.find(QString::fromLatin1(box), card));
    };
    ASSERT_TRUE(hand.typeInto(input("emailBox"), QString::fromStdString(testbed.demoAccount().email)));
    ASSERT_TRUE(hand.typeInto(input("passwordBox"), QStringLiteral("not the password")));
    auto* button = hand.find(QStringLiteral("loginPrimaryButton"), card);
    ASSERT_TRUE(button && waitForState([&] { return button->isEnabled(); }, 2s));
    TerminalLines terminal;
    ASSERT_TRUE(hand.click(button)) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return !terminal.since(0).empty(); }, 15s)) << "the terminal got nothing";
    // The card stays open for another try; a line after the first would come now.
    waitForState([] { return false; }, 1500ms);
    const auto lines = terminal.since(0);
    ASSERT_EQ(lines.size(), 1u) << shown(lines);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(\[Login\] failed: the service refused it: Incorrect email or password \(\d+\))")))
        << shown(lines);
}

TEST_F(Terminal, ASignedOutStartPrintsNoRefusedRequests) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(waitForIdle());
    waitForState([] { return false; }, 2s);
    expectNoTraces();
}

}  // namespace
}  // namespace zantaro::test
