// The whole application in this test's process, as a user starts it: the
// real core (libzantaro_core), the testbed playing the service, the main
// window shown, and a hand (UserHand) that presses its controls where they
// are drawn. Settings, data and secrets live in a private folder; the port
// range and the local API's port are free ports found at run time.
//
//     class MyScreen : public test::AppWindowTest {};
//     TEST_F(MyScreen, ...) {
//         ASSERT_TRUE(launchSignedIn());
//         ASSERT_TRUE(hand.click("accountRow")) << hand.lastError().toStdString();
//         ASSERT_TRUE(test::waitForState([&] { return hand.find("accountMenu"); }));
//     }
//
// The application's services are one per process, so each test launches it
// once; the binary's main (runWindowTestsEachInItsOwnProcess) runs every test
// in a process of its own.
#pragma once

#include "app/e2e/user_hand.h"

#include "support/temp_dir.h"
#include "testbed/testbed.h"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zantaro::test {

class AppWindowTest : public ::testing::Test {
protected:
    AppWindowTest() : AppWindowTest(testbed::Options{}) {}
    // With a testbed of its own making (a larger catalogue, say).
    explicit AppWindowTest(testbed::Options service);
    // A testbed whose catalogue has room for a proxy of its own on each of
    // `ports` ports.
    static testbed::Options catalogueFor(int ports);
    ~AppWindowTest() override;

    void SetUp() override;
    void TearDown() override;

    // Starts the application with the demo account signed in (as the demo
    // run does) and waits until the window shows the account, its lists'
    // first rows, and no popup: the new-version offer that the testbed
    // makes at start is put off like a user would ("Install on Next
    // Launch", or "Close" in a copy that cannot update itself).
    // False, with the reason printed, when any of that did not happen.
    bool launchSignedIn();
    // Starts it signed out: the window shows the sign-in button.
    bool launchSignedOut();
    // Starts it with the demo account's sign-in saved by an earlier run (its
    // tokens in the secrets store), as a second start finds it. Waits for
    // the window only: what the start-up requests make of it is the test's.
    bool launchWithSavedSignIn();

    // The main window's model (HomeViewModel), for waiting on its state.
    QObject* homeModel() const;
    // Picks a screen in the left menu with the pointer: "ProxyList",
    // "TodayList", "Favorite", "Api", "More".
    bool openScreen(const QString& menuItem);
    // "More", then its Settings tab: the settings page once it shows, or
    // null (with the failure added).
    QQuickItem* openSettings();
    // Clicks the field and types `text` over what it held.
    ::testing::AssertionResult retype(QQuickItem* field, const QString& text);
    // Opens the API screen and types `port` over its port field, not yet
    // pressing Restart.
    ::testing::AssertionResult typeApiPort(int64_t port);
    // Puts the new-version offer off once it shows.
    bool putOffUpdateOffer();
    // Waits until no popup covers the content.
    bool waitForNoPopup();
    // Waits until neither a popup nor a loading overlay (the window's or
    // the shown list's) covers it.
    bool waitForIdle();

    // Writes the core's data file as an earlier run leaves it: one forward
    // of the testbed's proxy on `port`, for the next launch to restore.
    // False, with the reason printed, when it could not be written.
    bool saveForwardForLaunch(int64_t port) { return saveForwardsForLaunch({port}); }
    // The same for several ports, each with a proxy of its own (the first
    // one savedProxy()).
    bool saveForwardsForLaunch(const std::vector<int64_t>& ports);
    // How many forwards the core's data file keeps now; none when it is
    // missing or cannot be read.
    std::optional<size_t> savedForwardCount() const;
    // The proxy such a forward carries.
    const testbed::CatalogueProxy& savedProxy() { return testbed.proxyOnUpstream(1); }

    // With ZANTARO_RENDER_DIR set, the window as it is now, as a PNG of
    // that name there (for a reviewer's eye; nothing is compared).
    void saveScreenshot(const QString& name) const;

    // The text of a proxy table row's leading cell (its IP); empty when the
    // row shows none.
    static QString leadingCellText(QQuickItem* row);

    // Right-clicks row `row` of the shown list and rests the pointer on the
    // menu's entry `group`: the menu that opens beside it (its ports), or
    // nullptr when no row, menu or entry showed.
    QQuickItem* openRowMenuGroup(int row, int group);
    // Right-clicks the first row of the shown list, rests on the menu's
    // entry `group` and clicks the entry `choice` of the menu that opens
    // beside it.
    ::testing::AssertionResult pickFromRowMenu(int group, int choice);
    // The title a menu entry shows ("26600(Free)").
    static QString menuEntryTitle(QQuickItem* entry);

    // The toast's message as it shows now; empty while none shows.
    QString toastText() const;

    // The forwarded-ports popup's row `index`, while the popup shows.
    QQuickItem* forwardRow(int index) const;
    // The text of that row's cell in `column` ("port", "status").
    QString cellText(int index, const char* column) const;
    QString statusOf(int index) const { return cellText(index, "status"); }
    // The popup's rows as "port:status".
    QStringList forwardRows() const;

    // The forwarding range becomes `ports` free ports from portStart on,
    // before the launch; false when no such range is free.
    bool useRangeOf(int ports);
    // What the local API answers to `line` ("proxy?num=1"), asked as a
    // script would (curl); the window keeps running meanwhile.
    QByteArray callLocalApi(const QString& line);
    // Forwards `ports` ports from portStart through the local API, 100 a
    // request (the most the service hands out at once), and waits until the
    // data file keeps them all; false, with the reason added, otherwise.
    bool forwardThroughLocalApi(int ports);

    // The web pages the application asked the system to open (none opens).
    QList<QUrl> openedPages() const;

    // The texts shown in the rows of the item named `column`, in order, the
    // empty ones left out (a report drawn line by line).
    QStringList linesShownIn(const QString& column) const;

    // The application's console lines so far.
    QStringList consoleLines() const;
    bool consoleHas(const QString& text) const;

    testbed::Testbed testbed;
    UserHand hand;
    QQuickWindow* window = nullptr;
    // The forwarding range (three ports) and the local API's port.
    int64_t portStart = 0;
    static constexpr int kPortCount = 3;
    int64_t apiPort = 0;
    // How long the start took until the window was made (the reads that
    // may wait for the keyring come before it).
    std::chrono::steady_clock::duration windowTook{};

private:
    bool launch(bool signedIn);

    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<QObject> pageCatcher_;
    mutable std::mutex linesMutex_;
    QStringList lines_;
};

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool listensOnLoopback(int64_t port);

// The main of a window test binary. Run by ctest, each test is its own
// process already; run by hand with several tests selected, it starts
// itself once per test and sums up.
int runWindowTestsEachInItsOwnProcess(int argc, char** argv);

}  // namespace zantaro::test
