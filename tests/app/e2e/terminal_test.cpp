// What the terminal shows of a normal run: one line per event. Traces that
// are no event (a dropdown's focus, the renewal values handed over, the
// queue's banners, a request refused because nobody is signed in) wait for
// ZANTARO_DEBUG_LOG, a one-minute refresh that brought nothing new adds no
// line, the device's fingerprint never shows, and the screens print no QML
// warning (the binary's main fails a test on any).
#include "app/e2e/app_window_fixture.h"

#include "shell/window/app_delegate.h"

#include "support/port_holders.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class Terminal : public AppWindowTest {
protected:
    void SetUp() override {
        ::unsetenv("ZANTARO_DEBUG_LOG");
        AppWindowTest::SetUp();
    }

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

TEST_F(Terminal, ASignedOutStartPrintsNoRefusedRequests) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(waitForIdle());
    waitForState([] { return false; }, 2s);
    expectNoTraces();
}

}  // namespace
}  // namespace zantaro::test
