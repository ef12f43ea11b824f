// The settings page in the smallest window, with every block it can show
// (automatic refresh on, so its fields and warning show too): the user
// scrolls to the ports' "Set" button with the wheel, presses it, and the
// port check's report comes into view.
#include "app/e2e/app_window_fixture.h"
#include "app/shell/silent_keyring.h"

#include "secrets_store.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/free_ports.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWheelEvent>

#include <utility>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

class SettingsPage : public AppWindowTest {
protected:
    // Whether the whole item is drawn inside the window and not cut off by
    // a clipping parent (the pane).
    ::testing::AssertionResult wholyInView(QQuickItem* item) {
        if (!item || !item->isVisible()) return ::testing::AssertionFailure() << "not shown";
        QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF whole = shown;
        shown &= QRectF(0, 0, window->width(), window->height());
        for (auto* parent = item->parentItem(); parent; parent = parent->parentItem()) {
            if (parent->clip()) shown &= parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
        }
        if (shown == whole) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << describeItem(item).toStdString() << " shows only "
                                             << shown.height() << " of its " << whole.height() << " points";
    }

    // Turns the wheel over the page until the item is in view.
    bool scrollTo(QQuickItem* item, QQuickItem* page) {
        for (int turn = 0; turn < 30 && !wholyInView(item); ++turn) {
            const QPointF over = UserHand::spotOf(page);
            QWheelEvent wheel(over, window->mapToGlobal(over), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window, &wheel);
            waitForState([] { return false; }, 50ms);
        }
        return wholyInView(item);
    }

    // Types the login into the proxy authentication's fields, over what they
    // held.
    ::testing::AssertionResult typeLogin(const QString& user, const QString& password) {
        for (const auto& [field, text] : {std::pair{QStringLiteral("usernameField"), user},
                                          std::pair{QStringLiteral("passwordField"), password}}) {
            if (!hand.click(hand.find(QStringLiteral("input"), hand.find(field)))) {
                return ::testing::AssertionFailure() << hand.lastError().toStdString();
            }
            hand.clearField();
            hand.type(text);
        }
        return ::testing::AssertionSuccess();
    }

    // What a field of the settings page holds.
    QString fieldText(const char* field) const {
        auto* input = hand.find(QStringLiteral("input"), hand.find(QString::fromLatin1(field)));
        return input ? input->property("text").toString() : QStringLiteral("(no field)");
    }

    // Whether the proxy login's switch comes to show `word` beside it and
    // `line` below it, as drawn.
    ::testing::AssertionResult authLineShows(const QString& word, const QString& line) {
        auto* drawnWord = hand.find(QStringLiteral("toggleWord"), hand.find(QStringLiteral("authToggle")));
        auto* drawnLine = hand.find(QStringLiteral("authStatus"));
        if (!drawnWord || !drawnLine) return ::testing::AssertionFailure() << "the switch or its line is not shown";
        if (waitForState([&] { return drawnWord->property("text") == word && drawnLine->property("text") == line; },
                         5s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "shows " << drawnWord->property("text").toString().toStdString()
                                             << " / " << drawnLine->property("text").toString().toStdString();
    }

    // Runs curl with `arguments` as a program on this computer would, the
    // window running meanwhile; what it printed.
    QString runCurl(const QStringList& arguments) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"),
                                                       QStringLiteral("20")} + arguments);
        waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s);
        return QString::fromUtf8(curl.readAllStandardOutput());
    }
    // The status a plain HTTP request through the forwarded `port` gets,
    // with `login` ("user:password") or without one.
    QString statusThrough(int64_t port, const QString& login = {}) {
        QStringList arguments{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                              QStringLiteral("%{http_code}"), QStringLiteral("-x"),
                              QStringLiteral("http://127.0.0.1:%1").arg(port)};
        if (!login.isEmpty()) arguments << QStringLiteral("--proxy-user") << login;
        return runCurl(arguments << QStringLiteral("http://http.testbed/"));
    }
};

TEST_F(SettingsPage, AtTheSmallestSizeItScrollsAndShowsThePortCheck) {
    settings::write(settings::autoRefresh, true);
    ASSERT_TRUE(launchSignedIn());
    window->resize(window->minimumSize());
    auto* page = openSettings();
    ASSERT_TRUE(page);

    const int64_t start = findFreePortRange(2);
    ASSERT_NE(start, 0);
    settings::write(settings::startPort, start);
    auto* set = hand.find(QStringLiteral("savePortsButton"));
    ASSERT_TRUE(set);
    ASSERT_TRUE(scrollTo(set, page)) << wholyInView(set).message();
    ASSERT_TRUE(hand.click(set)) << hand.lastError().toStdString();

    auto* report = hand.find(QStringLiteral("portCheckBox"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(waitForState(
        [&] {
            auto* lines = hand.find(QStringLiteral("portCheckLines"));
            return lines && !lines->childItems().isEmpty() && lines->height() > 0;
        },
        10s));
    saveScreenshot(QStringLiteral("settings-smallest"));
    EXPECT_TRUE(waitForState([&] { return bool(wholyInView(report)); }, 3s)) << wholyInView(report).message();
    EXPECT_GE(report->height(), 80);
}

// Proxy authentication as a user meets it: the user name and password row
// shows only while the switch is on; "Set" with a field left empty says the
// field's own name; a saved login is said to apply only while it is on.
TEST_F(SettingsPage, ProxyAuthenticationShowsItsLoginOnlyWhileOn) {
    ASSERT_TRUE(launchSignedIn());
    auto* page = openSettings();
    ASSERT_TRUE(page);
    auto* toggle = hand.find(QStringLiteral("toggle"), hand.find(QStringLiteral("authToggle")));
    ASSERT_TRUE(toggle);
    // Found while hidden too.
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    const auto toastSays = [&](const QString& text) {
        return waitForState([&] { return toast->property("shown").toBool() && toast->property("message") == text; },
                            3s);
    };
    EXPECT_FALSE(hand.find(QStringLiteral("credentialsRow"))) << "the login shows while the switch is off";

    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    auto* row = hand.waitFor(QStringLiteral("credentialsRow"), 3s);
    ASSERT_TRUE(row) << "switching on opened no login";
    EXPECT_FALSE(toast->property("shown").toBool()) << toast->property("message").toString().toStdString();
    saveScreenshot(QStringLiteral("settings-proxy-login"));

    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(toastSays(QStringLiteral("Username and password cannot be empty")))
        << toast->property("message").toString().toStdString();

    ASSERT_TRUE(typeLogin(QStringLiteral("alice"), QStringLiteral("s3cret")));
    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(toastSays(QStringLiteral("Apply setting success")))
        << toast->property("message").toString().toStdString();
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(settings::read(settings::authProxyUser), QStringLiteral("alice"));

    // Off: the row goes, and with it what it held.
    waitForState([] { return false; }, 500ms);  // a new click, not a double click
    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("credentialsRow")); }, 3s));
    EXPECT_FALSE(settings::read(settings::authProxy));
    EXPECT_TRUE(settings::read(settings::authProxyUser).isEmpty());
}

// The keyboard on the settings page, as on the sign-in card: Tab and
// Shift+Tab go from control to control in reading order, and round the
// window back to the page; a field
// so reached is selected whole, so what is typed takes its place. A login typed
// across a Tab (or a Shift+Tab) is what "Set", pressed with the pointer,
// stores and the ports ask for; a range so typed is what it stores. "Set"
// refused for a field left empty keeps what was typed.
TEST_F(SettingsPage, TabAndShiftTabGoFromControlToControlAndSetTakesWhatWasTyped) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_EQ(runCurl({QStringLiteral("http://127.0.0.1:%1/api/proxy?num=1&port=%2").arg(apiPort).arg(portStart)}),
              QStringLiteral("127.0.0.1:%1\n").arg(portStart));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("toggle"), hand.find(QStringLiteral("authToggle")))))
        << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("credentialsRow"), 3s)) << "switching on opened no login";

    const QStringList fields = {QStringLiteral("autoRefreshToggle"),
                                QStringLiteral("autoLaunchToggle"),
                                QStringLiteral("authToggle"),
                                QStringLiteral("usernameField"),
                                QStringLiteral("passwordField"),
                                QStringLiteral("saveAuthButton"),
                                QStringLiteral("languageBox"),
                                QStringLiteral("beginPortField"),
                                QStringLiteral("portNumberField"),
                                QStringLiteral("savePortsButton"),
                                QStringLiteral("keepDuplicatesOption"),
                                QStringLiteral("removeDuplicatesOption"),
                                QStringLiteral("hoursBox")};
    // The control that has the keyboard now, by its name.
    const auto focused = [&]() -> std::string {
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (fields.contains(item->objectName())) return item->objectName().toStdString();
        }
        return window->activeFocusItem() ? describeItem(window->activeFocusItem()).toStdString() : "nothing";
    };
    const auto press = [&](bool forward) {
        hand.key(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    };
    // Round the controls that show (automatic refresh is off), and back.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("usernameField")))))
        << hand.lastError().toStdString();
    const std::vector<std::string> round = {"passwordField",        "saveAuthButton",         "languageBox",
                                            "beginPortField",       "portNumberField",        "savePortsButton",
                                            "keepDuplicatesOption", "removeDuplicatesOption", "hoursBox",
                                            "autoRefreshToggle",    "autoLaunchToggle",       "authToggle",
                                            "usernameField"};
    // Past either end the keyboard goes round the rest of the window and
    // comes back; the stops outside the page are not counted.
    auto* page = hand.find(QStringLiteral("SettingsView"));
    ASSERT_TRUE(page);
    const auto onThePage = [&] {
        auto* focus = window->activeFocusItem();
        return focus && page->isAncestorOf(focus);
    };
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        std::vector<std::string> visited;
        for (int presses = 0; visited.size() < round.size() && presses < 200; ++presses) {
            press(forward);
            if (onThePage()) visited.push_back(focused());
        }
        std::vector<std::string> expected(round.rbegin() + 1, round.rend());
        expected.push_back("usernameField");
        EXPECT_EQ(visited, forward ? round : expected);
    }

    // A row's first field clicked and typed into, the other reached by Tab
    // (or Shift+Tab from the second) and typed into, then "Set".
    const auto typeAcrossTheRow = [&](const char* clicked, const QString& first, bool forward, const QString& second,
                                      const char* set) {
        SCOPED_TRACE(clicked);
        ASSERT_TRUE(hand.click(hand.find(QStringLiteral("input"), hand.find(QString::fromLatin1(clicked)))))
            << hand.lastError().toStdString();
        hand.clearField();
        hand.type(first);
        press(forward);
        hand.type(second);
        ASSERT_TRUE(hand.click(QString::fromLatin1(set))) << hand.lastError().toStdString();
        waitForState([] { return false; }, 500ms);  // a new click, not a double click
    };
    typeAcrossTheRow("usernameField", QStringLiteral("alice"), true, QStringLiteral("s3cret"), "saveAuthButton");
    EXPECT_TRUE(authLineShows(QStringLiteral("On"),
                              QStringLiteral("Programs must give this user name and password to use the ports")));
    EXPECT_EQ(settings::read(settings::authProxyUser), QStringLiteral("alice"));
    EXPECT_EQ(statusThrough(portStart, QStringLiteral("alice:s3cret")), QStringLiteral("200"));
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("401"));

    typeAcrossTheRow("passwordField", QStringLiteral("other"), false, QStringLiteral("bob"), "saveAuthButton");
    EXPECT_TRUE(waitForState([&] { return settings::read(settings::authProxyUser) == QStringLiteral("bob"); }, 3s));
    EXPECT_EQ(fieldText("usernameField").toStdString(), "bob");
    EXPECT_EQ(fieldText("passwordField").toStdString(), "other");
    EXPECT_TRUE(waitForState([&] { return statusThrough(portStart, QStringLiteral("bob:other")) == "200"; }, 5s));
    EXPECT_EQ(statusThrough(portStart, QStringLiteral("alice:s3cret")), QStringLiteral("401"));

    const int64_t range = findFreePortRange(4);
    ASSERT_NE(range, 0);
    for (const bool forward : {true, false}) {
        const int64_t first = forward ? range : range + 1;
        const int64_t count = forward ? 2 : 3;
        if (forward) {
            typeAcrossTheRow("beginPortField", QString::number(first), true, QString::number(count), "savePortsButton");
        } else {
            typeAcrossTheRow("portNumberField", QString::number(count), false, QString::number(first),
                             "savePortsButton");
        }
        EXPECT_EQ(settings::read(settings::startPort), first);
        EXPECT_EQ(settings::read(settings::limitPort), count);
        EXPECT_EQ(fieldText("beginPortField").toStdString(), QString::number(first).toStdString());
        EXPECT_EQ(fieldText("portNumberField").toStdString(), QString::number(count).toStdString());
    }

    // A user name typed, the password emptied after Tab: "Set" is refused,
    // and the fields keep what was typed; bob's login stays in force.
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("usernameField")))))
        << hand.lastError().toStdString();
    hand.clearField();
    hand.type(QStringLiteral("carol"));
    press(true);
    hand.key(Qt::Key_Backspace);
    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] { return toast->property("message") == QStringLiteral("Username and password cannot be empty"); }, 3s))
        << toast->property("message").toString().toStdString();
    saveScreenshot(QStringLiteral("settings-login-unfinished"));
    EXPECT_EQ(fieldText("usernameField").toStdString(), "carol");
    EXPECT_EQ(fieldText("passwordField").toStdString(), "");
    EXPECT_EQ(settings::read(settings::authProxyUser), QStringLiteral("bob"));
    EXPECT_TRUE(authLineShows(QStringLiteral("On"),
                              QStringLiteral("Programs must give this user name and password to use the ports")));
}

// In the smallest window, with every control showing and the page scrolled
// down to the port check, the page scrolls to the control Tab or Shift+Tab
// reaches, round either end (through the rest of the window).
TEST_F(SettingsPage, InTheSmallestWindowTabBringsTheControlIntoView) {
    settings::write(settings::autoRefresh, true);
    ASSERT_TRUE(launchSignedIn());
    window->resize(window->minimumSize());
    auto* page = openSettings();
    ASSERT_TRUE(page);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("toggle"), hand.find(QStringLiteral("authToggle")))))
        << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("credentialsRow"), 3s)) << "switching on opened no login";
    auto* report = hand.find(QStringLiteral("portCheckBox"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(scrollTo(report, page)) << wholyInView(report).message();
    ASSERT_FALSE(wholyInView(hand.find(QStringLiteral("refreshAfterField")))) << "nothing to scroll to";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("input"), hand.find(QStringLiteral("portNumberField")))))
        << hand.lastError().toStdString();

    const struct {
        bool forward;
        const char* reached;
    } steps[] = {{true, "savePortsButton"},         {true, "keepDuplicatesOption"},
                 {true, "removeDuplicatesOption"},  {true, "hoursBox"},
                 {true, "autoRefreshToggle"},       {true, "refreshAfterField"},
                 {false, "autoRefreshToggle"},      {false, "hoursBox"},
                 {false, "removeDuplicatesOption"}, {false, "keepDuplicatesOption"},
                 {false, "savePortsButton"},        {false, "portNumberField"},
                 {false, "beginPortField"},         {false, "languageBox"},
                 {false, "saveAuthButton"},         {false, "passwordField"},
                 {false, "usernameField"},          {false, "authToggle"},
                 {false, "autoLaunchToggle"},       {false, "saveRefreshButton"},
                 {false, "maxRefreshField"},        {false, "refreshAfterField"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reached);
        // Past either end the keyboard goes round the rest of the window.
        for (int presses = 0; presses < 200; ++presses) {
            hand.key(step.forward ? Qt::Key_Tab : Qt::Key_Backtab,
                     step.forward ? Qt::NoModifier : Qt::ShiftModifier);
            auto* focus = window->activeFocusItem();
            if (focus && page->isAncestorOf(focus)) break;
        }
        auto* field = hand.find(QString::fromLatin1(step.reached));
        ASSERT_TRUE(field);
        auto* focus = window->activeFocusItem();
        EXPECT_TRUE(focus && (field == focus || field->isAncestorOf(focus)))
            << "the keyboard is on " << describeItem(focus).toStdString();
        EXPECT_TRUE(waitForState([&] { return bool(wholyInView(field)); }, 3s)) << wholyInView(field).message();
    }
    saveScreenshot(QStringLiteral("settings-tab-smallest"));
}

// A switch's word ("Off", "On", "Not set") is part of the switch: a click on
// it turns it as a click on the knob does.
TEST_F(SettingsPage, AClickOnTheSwitchsWordTurnsIt) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    auto* box = hand.find(QStringLiteral("authToggle"));
    ASSERT_TRUE(box);
    auto* word = hand.find(QStringLiteral("toggleWord"), box);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->property("text").toString(), QStringLiteral("Off"));

    ASSERT_TRUE(hand.click(word)) << hand.lastError().toStdString();
    EXPECT_TRUE(hand.waitFor(QStringLiteral("credentialsRow"), 3s)) << "the word did not turn the switch on";
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(word->property("text").toString(), QStringLiteral("Not set"));
    saveScreenshot(QStringLiteral("settings-switch-word"));

    ASSERT_TRUE(hand.click(word)) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("credentialsRow")); }, 3s))
        << "the word did not turn the switch off";
    EXPECT_FALSE(settings::read(settings::authProxy));
    EXPECT_EQ(word->property("text").toString(), QStringLiteral("Off"));
}

// With the ports served on a network address, the line under a switch that
// is on without a login names that address and runs longer than the page
// is wide: it wraps within the page, its end in view, at the window's
// first size.
TEST_F(SettingsPage, TheLineOfALoginNotSetOnANetworkAddressWrapsWithinThePage) {
    QString lan;
    for (const QString& address : shell::AppSetting::localIPv4Addresses()) {
        if (!address.startsWith(QStringLiteral("127."))) lan = address;
    }
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    settings::write(settings::ipFormat, lan + QStringLiteral(":%d"));
    ASSERT_TRUE(launchSignedIn());
    auto* page = openSettings();
    ASSERT_TRUE(page);
    auto* toggle = hand.find(QStringLiteral("toggle"), hand.find(QStringLiteral("authToggle")));
    auto* status = hand.find(QStringLiteral("authStatus"));
    ASSERT_TRUE(toggle && status);
    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return status->property("text").toString().startsWith(QStringLiteral("Not on")); },
                             5s))
        << status->property("text").toString().toStdString();
    const QString said = status->property("text").toString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("as to every program on this computer"))) << said.toStdString();
    EXPECT_TRUE(said.contains(lan)) << said.toStdString();
    saveScreenshot(QStringLiteral("settings-auth-not-set-network"));

    auto* scroll = hand.find(QStringLiteral("settingsScroll"), page);
    ASSERT_TRUE(scroll);
    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF line = sceneRect(status);
    const QRectF shown = sceneRect(scroll);
    EXPECT_LE(line.right(), shown.right()) << "the line runs to " << line.right() << ", the page ends at "
                                           << shown.right();
    EXPECT_GE(status->property("lineCount").toInt(), 2) << "the line does not wrap";
    EXPECT_GE(status->height(), status->property("contentHeight").toReal()) << "the wrapped line is cut";
    EXPECT_TRUE(wholyInView(status)) << wholyInView(status).message();
    // What follows it moved down to make room.
    auto* row = hand.find(QStringLiteral("credentialsRow"));
    ASSERT_TRUE(row);
    EXPECT_GE(sceneRect(row).top(), line.bottom());
}

// The switch alone protects nothing: switched on with its fields empty it
// says the ports stay open to every program, and they do; only once a user
// name and password are set does it say that programs must give them, and
// a program without them is refused.
TEST_F(SettingsPage, ProxyAuthenticationSaysWhatThePortsDo) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_EQ(runCurl({QStringLiteral("http://127.0.0.1:%1/api/proxy?num=1&port=%2").arg(apiPort).arg(portStart)}),
              QStringLiteral("127.0.0.1:%1\n").arg(portStart));
    ASSERT_EQ(statusThrough(portStart), QStringLiteral("200"));
    ASSERT_TRUE(openSettings());
    auto* box = hand.find(QStringLiteral("authToggle"));
    ASSERT_TRUE(box);
    auto* toggle = hand.find(QStringLiteral("toggle"), box);
    auto* status = hand.find(QStringLiteral("authStatus"));
    ASSERT_TRUE(toggle && status);
    const auto says = [&](const QString& boxText, const QString& statusText) {
        return waitForState(
            [&] { return box->property("stateText") == boxText && status->property("text") == statusText; }, 5s);
    };
    const QString open = QStringLiteral("The ports are open to every program on this computer");
    EXPECT_TRUE(says(QStringLiteral("Off"), open)) << status->property("text").toString().toStdString();

    // On with both fields empty: nothing changes for the ports.
    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("credentialsRow"), 3s));
    EXPECT_TRUE(says(QStringLiteral("Not set"),
                     QStringLiteral("Not on until a user name and password are set: the ports are open to every "
                                    "program on this computer")))
        << box->property("stateText").toString().toStdString() << " / "
        << status->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("settings-auth-not-set"));
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("200"));

    // A user name with a colon cannot be given by an HTTP client: refused,
    // and the fields show the login in force (none yet).
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    ASSERT_TRUE(typeLogin(QStringLiteral("al:ice"), QStringLiteral("s3cret:pw")));
    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] { return toast->property("message") == QStringLiteral("Username must not contain a colon"); }, 3s))
        << toast->property("message").toString().toStdString();
    EXPECT_TRUE(settings::read(settings::authProxyUser).isEmpty());
    EXPECT_EQ(fieldText("usernameField"), QString());
    EXPECT_EQ(fieldText("passwordField"), QString());
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("200"));

    // A user name without one, and a password with a colon: set, and asked for.
    ASSERT_TRUE(typeLogin(QStringLiteral("alice"), QStringLiteral("s3cret:pw")));
    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(says(QStringLiteral("On"), QStringLiteral("Programs must give this user name and password to use "
                                                          "the ports")))
        << status->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("settings-auth-on"));
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("401"));
    EXPECT_EQ(statusThrough(portStart, QStringLiteral("alice:s3cret:pw")), QStringLiteral("200"));

    // Another user name with a colon: refused, and the fields show alice's
    // login again, which the ports still ask for.
    ASSERT_TRUE(typeLogin(QStringLiteral("bo:b"), QStringLiteral("other")));
    ASSERT_TRUE(hand.click(QStringLiteral("saveAuthButton"))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] { return toast->property("message") == QStringLiteral("Username must not contain a colon"); }, 3s))
        << toast->property("message").toString().toStdString();
    EXPECT_TRUE(waitForState([&] { return fieldText("usernameField") == QStringLiteral("alice"); }, 3s))
        << "the field shows " << fieldText("usernameField").toStdString() << " while alice is in force";
    EXPECT_EQ(fieldText("passwordField"), QStringLiteral("s3cret:pw"));
    saveScreenshot(QStringLiteral("settings-auth-refused"));
    EXPECT_EQ(settings::read(settings::authProxyUser), QStringLiteral("alice"));
    EXPECT_EQ(statusThrough(portStart, QStringLiteral("alice:s3cret:pw")), QStringLiteral("200"));

    // Off: open again, and it says so.
    waitForState([] { return false; }, 500ms);  // a new click, not a double click
    ASSERT_TRUE(hand.click(toggle)) << hand.lastError().toStdString();
    EXPECT_TRUE(says(QStringLiteral("Off"), open));
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("200"));
}

// A keyring still locked at the start is never "no password": the ports let
// no program in, not even with the saved login, and the settings page shows
// the switch on, waiting for the keyring; once the keyring answers the saved
// login is what the ports ask for.
TEST_F(SettingsPage, ALoginTheKeyringHasNotGivenLetsNoProgramInAndTheSwitchWaits) {
    SilentKeyring silent;
    silent.saveLoginThenFallSilent(QStringLiteral("alice"), "s3cret");
    ASSERT_TRUE(silent.holdsPassword());
    ASSERT_TRUE(launchSignedIn());
    ASSERT_EQ(runCurl({QStringLiteral("http://127.0.0.1:%1/api/proxy?num=1&port=%2").arg(apiPort).arg(portStart)}),
              QStringLiteral("127.0.0.1:%1\n").arg(portStart));
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("401"));
    EXPECT_EQ(statusThrough(portStart, QStringLiteral("alice:s3cret")), QStringLiteral("401"));

    ASSERT_TRUE(openSettings());
    EXPECT_TRUE(authLineShows(QStringLiteral("Waiting for keyring"),
                              QStringLiteral("Waiting for the keyring to give the saved password: until then the "
                                             "ports let no program in")));
    EXPECT_TRUE(hand.find(QStringLiteral("credentialsRow"))) << "the switch shows off";
    EXPECT_EQ(fieldText("usernameField"), QStringLiteral("alice"));
    saveScreenshot(QStringLiteral("settings-auth-keyring"));
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(consoleLines().filter(QStringLiteral("proxy login waits for the keyring")).size(), 1);

    silent.keyring.setAnswering(true);
    EXPECT_TRUE(authLineShows(QStringLiteral("On"),
                              QStringLiteral("Programs must give this user name and password to use the ports")));
    EXPECT_EQ(fieldText("passwordField"), QStringLiteral("s3cret"));
    EXPECT_EQ(statusThrough(portStart, QStringLiteral("alice:s3cret")), QStringLiteral("200"));
    EXPECT_EQ(statusThrough(portStart), QStringLiteral("401"));
}

// A keyring that answers nothing at the start (a prompt nobody answers, a
// paused daemon): the window shows within the keyring's one limit, and the
// settings page, opened with the pointer, says from its first frame that
// the login waits for the keyring, as the settings file and the core have
// it; once the user unlocks the keyring the saved login is in force.
TEST_F(SettingsPage, AKeyringThatAnswersNothingShowsTheWindowWithinOneLimitAndTheWaitFromTheFirstFrame) {
    SilentKeyring silent;
    const auto& demo = testbed.demoAccount();
    const auto tokens = testbed.accounts().signIn(demo.email, demo.password);
    ASSERT_TRUE(tokens);
    silent.saveSignInThenFallSilent(tokens->access.token, tokens->refresh.token);
    silent.keyring.setAnswering(true);
    silent.saveLoginThenFallSilent(QStringLiteral("alice"), "s3cret");
    ASSERT_TRUE(silent.holdsPassword());
    silent.hang();

    ASSERT_TRUE(launchSignedOut());
    // One limit, and the start's own cost on top, which a busy machine
    // stretches by seconds; the records read one after the other would wait
    // two limits for the keyring alone.
    EXPECT_LT(windowTook, platform::SecretsStore::KeyringLimit * 2)
        << "the window waited " << std::chrono::duration_cast<std::chrono::milliseconds>(windowTook).count()
        << " ms for the keyring";

    ASSERT_TRUE(openSettings());
    auto* word = hand.find(QStringLiteral("toggleWord"), hand.find(QStringLiteral("authToggle")));
    auto* line = hand.find(QStringLiteral("authStatus"));
    ASSERT_TRUE(word && line);
    // As first drawn, before any read of the screen's own could answer.
    EXPECT_EQ(word->property("text").toString().toStdString(), "Waiting for keyring");
    EXPECT_EQ(line->property("text").toString().toStdString(),
              "Waiting for the keyring to give the saved password: until then the ports let no program in");
    EXPECT_TRUE(hand.find(QStringLiteral("credentialsRow"))) << "the switch shows off";
    EXPECT_EQ(fieldText("usernameField").toStdString(), "alice");
    saveScreenshot(QStringLiteral("settings-auth-keyring-first-frame"));
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(silent.keyring.prompts(), 1);

    silent.keyring.unlockAtPrompts();
    EXPECT_TRUE(authLineShows(QStringLiteral("On"),
                              QStringLiteral("Programs must give this user name and password to use the ports")));
    EXPECT_EQ(fieldText("passwordField"), QStringLiteral("s3cret"));
}

}  // namespace
}  // namespace zantaro::test
