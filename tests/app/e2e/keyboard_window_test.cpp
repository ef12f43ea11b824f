// The window with the keyboard alone, as a desktop application is used:
// Tab and Shift+Tab reach every control of the screen in front in reading
// order, each showing that it has the keyboard; Return or Space presses it;
// the left menu's arrows pick the screens; F6 goes from region to region;
// Escape closes what is open. The main road (sign in, a proxy forwarded
// from the list's row menu, seen in the forwarded ports, freed there, and a
// sign-out from the account menu) is taken with keys only, against the real
// core and the testbed.
#include "app/e2e/keyboard_window_fixture.h"

#include <string>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

TEST_F(WindowKeyboard, TheMainRoadFromSignInToAForwardItsFreeAndASignOutTakesKeysOnly) {
    ASSERT_TRUE(launchSignedOut());
    const auto& demo = testbed.demoAccount();

    // Signed out: Tab reaches "Sign in", Return opens the card with the
    // keyboard in its e-mail field; Return in the password signs in.
    ASSERT_TRUE(tabTo(QStringLiteral("accountSignIn")));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(hand.waitFor(QStringLiteral("loginView"), 5s)) << "Return on Sign in opened no card";
    hand.type(QString::fromStdString(demo.email));
    tab();
    hand.type(QString::fromStdString(demo.password));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForState(
        [&] {
            auto* name = hand.find(QStringLiteral("accountName"));
            return name && name->property("text").toString() == QString::fromStdString(demo.email);
        },
        20s))
        << "the keyboard did not sign in";
    ASSERT_TRUE(waitForIdle());

    // The left menu: Down picks the next screen, Up the one before.
    ASSERT_TRUE(tabTo(QStringLiteral("menuRow0")));
    const auto selected = [&] { return homeModel()->property("selectedItem").toInt(); };
    const int proxyList = selected();
    hand.key(Qt::Key_Down);
    EXPECT_TRUE(waitForState([&] { return selected() != proxyList; }, 3s)) << "Down picked no screen";
    EXPECT_EQ(focusedName(), "menuRowKeys");
    EXPECT_EQ(focusedAmong({QStringLiteral("menuRow1")}), "menuRow1");
    EXPECT_TRUE(showsFocus());
    hand.key(Qt::Key_Up);
    ASSERT_TRUE(waitForState([&] { return selected() == proxyList; }, 3s)) << "Up did not come back";
    ASSERT_TRUE(waitForIdle());

    // The list's first row: Return opens its menu with the keyboard on the
    // first entry (the ports); Return opens them, Return on the first
    // forwards the row's proxy there.
    ASSERT_TRUE(tabTo(QStringLiteral("tableRow0")));
    const QStringList rows = {QStringLiteral("tableRow0"), QStringLiteral("tableRow1")};
    hand.key(Qt::Key_Down);
    EXPECT_EQ(focusedAmong(rows), "tableRow1");
    EXPECT_TRUE(showsFocus());
    hand.key(Qt::Key_Up);
    ASSERT_EQ(focusedAmong(rows), "tableRow0");
    hand.key(Qt::Key_Return);
    auto* menu = hand.waitFor(QStringLiteral("contentMenu"), 5s);
    ASSERT_TRUE(menu) << "Return on the row opened no menu";
    ASSERT_TRUE(waitForState([&] { return focusedAmong({QStringLiteral("menuEntry0")}) == "menuEntry0"; }, 3s))
        << "the menu did not take the keyboard: " << focusedName();
    EXPECT_TRUE(showsFocus());
    hand.key(Qt::Key_Return);
    auto* ports = hand.waitFor(QStringLiteral("childMenu"), 5s);
    ASSERT_TRUE(ports) << "Return on the entry opened no ports";
    ASSERT_TRUE(waitForState(
        [&] {
            auto* first = hand.find(QStringLiteral("menuEntry0"), ports);
            return first && window->activeFocusItem() && first->isAncestorOf(window->activeFocusItem());
        },
        3s))
        << "the ports did not take the keyboard: " << focusedName();
    saveScreenshot(QStringLiteral("keyboard-row-menu"));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(portStart); }, 20s)) << "the port never listened";
    ASSERT_TRUE(waitForIdle());

    // The forwarded ports: the popup takes the keyboard; Tab to the first
    // port's Free, Space frees it; Escape closes the popup.
    ASSERT_TRUE(tabTo(QStringLiteral("portForwardListButton")));
    hand.key(Qt::Key_Return);
    auto* table = hand.waitFor(QStringLiteral("forwardTable"), 5s);
    ASSERT_TRUE(table) << "Return opened no forwarded ports";
    ASSERT_TRUE(waitForState([&] { return focusedName() == "closeKeys"; }, 3s))
        << "the popup did not take the keyboard: " << focusedName();
    auto* firstRow = hand.waitFor(QStringLiteral("tableRow0"), 5s, table);
    ASSERT_TRUE(firstRow);
    ASSERT_TRUE(waitForState([&] { return hand.find(QStringLiteral("freeButton"), firstRow); }, 5s));
    ASSERT_TRUE(tabTo(QStringLiteral("freeButton")));
    ASSERT_TRUE(firstRow->isAncestorOf(window->activeFocusItem())) << "Tab reached another row's Free first";
    saveScreenshot(QStringLiteral("keyboard-free"));
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart); }, 10s)) << "the freed port still listens";
    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("forwardTable")); }, 5s))
        << "Escape left the popup open";
    ASSERT_TRUE(waitForIdle());

    // The account menu: Return opens it on its first entry, Down goes to
    // "Sign out", Return asks. Signing out halts every proxy service: the
    // question takes the keyboard on Cancel; Shift+Tab to "Sign out" and
    // Return there signs out.
    ASSERT_TRUE(tabTo(QStringLiteral("accountRow")));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(hand.waitFor(QStringLiteral("accountMenu"), 5s)) << "Return opened no account menu";
    const QStringList entries = {QStringLiteral("menuUpdate"), QStringLiteral("menuSignOut")};
    ASSERT_TRUE(waitForState([&] { return focusedAmong(entries) == "menuUpdate"; }, 3s))
        << "the menu did not take the keyboard: " << focusedName();
    hand.key(Qt::Key_Down);
    ASSERT_EQ(focusedAmong(entries), "menuSignOut");
    EXPECT_TRUE(showsFocus());
    saveScreenshot(QStringLiteral("keyboard-account-menu"));
    hand.key(Qt::Key_Return);
    auto* question = hand.waitFor(QStringLiteral("signOutPopup"), 5s);
    ASSERT_TRUE(question) << "Sign out asked nothing";
    ASSERT_TRUE(waitForState([&] { return focusedAmong({QStringLiteral("cancelButton")}) == "cancelButton"; }, 3s))
        << "the question did not take the keyboard on Cancel: " << focusedName();
    EXPECT_TRUE(showsFocus());
    tab(false);
    ASSERT_EQ(focusedAmong({QStringLiteral("confirmButton")}), "confirmButton");
    EXPECT_TRUE(showsFocus());
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(hand.waitFor(QStringLiteral("accountSignIn"), 10s)) << "still signed in";
}

// The small controls beside the big ones are key stops too: the password's
// eye, right after the field (Space shows the password, Return hides it
// again), and the promotion slider's dots (a press shows the dot's page).
TEST_F(WindowKeyboard, ThePasswordsEyeAndThePromotionDotsArePressedByKeys) {
    ASSERT_TRUE(launchSignedOut());
    const auto& demo = testbed.demoAccount();
    ASSERT_TRUE(tabTo(QStringLiteral("accountSignIn")));
    hand.key(Qt::Key_Return);
    auto* card = hand.waitFor(QStringLiteral("loginView"), 5s);
    ASSERT_TRUE(card) << "Return on Sign in opened no card";
    auto* password = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("passwordBox"), card));
    ASSERT_TRUE(password);
    const auto hidden = [&] { return password->property("echoMode").toInt() == PasswordEchoMode; };
    hand.type(QString::fromStdString(demo.email));
    tab();
    hand.type(QString::fromStdString(demo.password));
    ASSERT_TRUE(hidden());

    tab();
    EXPECT_EQ(focusedName(), "eye");
    ASSERT_EQ(focusedAmong({QStringLiteral("passwordBox")}), "passwordBox") << "Tab went past the password's eye";
    EXPECT_TRUE(showsFocus());
    hand.key(Qt::Key_Space);
    EXPECT_FALSE(hidden()) << "Space on the eye left the password hidden";
    saveScreenshot(QStringLiteral("keyboard-password-eye"));
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(hidden()) << "Return on the eye left the password shown";

    // Back in the password, Return signs in; the slider shows the account's
    // promotions.
    tab(false);
    ASSERT_EQ(window->activeFocusItem(), password);
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return hand.find(QStringLiteral("accountName")) != nullptr; }, 20s))
        << "the keyboard did not sign in";
    auto* pager = hand.waitFor(QStringLiteral("promotionPager"), 10s);
    ASSERT_TRUE(pager) << "no promotions show";
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(pager->property("index").toInt(), 0);

    ASSERT_TRUE(tabTo(QStringLiteral("dot1")));
    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return pager->property("index").toInt() == 1; }, 3s))
        << "Space on the second dot showed page " << pager->property("index").toInt();
    EXPECT_EQ(focusedAmong({QStringLiteral("dot1")}), "dot1");
    EXPECT_TRUE(showsFocus());
    saveScreenshot(QStringLiteral("keyboard-promotion-dot"));
    tab(false);
    ASSERT_EQ(focusedAmong({QStringLiteral("dot0")}), "dot0");
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return pager->property("index").toInt() == 0; }, 3s))
        << "Return on the first dot showed page " << pager->property("index").toInt();
}

// Each screen, reached by the left menu's arrows: Tab from the menu goes
// through the screen's controls in reading order (these among them, in
// this order), each showing its ring or caret, on to the account area;
// Shift+Tab comes back the same way.
TEST_F(WindowKeyboard, TabReachesEachScreensControlsInReadingOrder) {
    ASSERT_TRUE(launchSignedIn());
    const struct {
        const char* screen;
        // Down presses on the menu from the first row.
        int row;
        std::vector<std::string> order;
    } screens[] = {
        {"ProxyList", 0,
         {"menuRow0", "ipFormatField", "countryField", "ipField", "searchButton", "tableRow0", "portForwardListButton", "refreshButton", "accountRow", "planRecharge", "planShareCode"}},
        {"TodayList", 1,
         {"menuRow1", "ipFormatField", "countryField", "searchButton", "tableRow0", "portForwardListButton",
          "accountRow", "planRecharge", "planShareCode"}},
        {"Favorite", 2, {"menuRow2", "ipFormatField", "tableRow0", "portForwardListButton", "accountRow"}},
        {"Api", 3,
         {"menuRow3", "ipFormatField", "tipsButton", "portField", "copyButton", "historyButton", "restartButton",
          "accountRow"}},
        {"More", 4,
         {"menuRow4", "ipFormatField", "settingsTab", "helpTab", "autoRefreshToggle", "autoLaunchToggle", "hoursBox",
          "accountRow", "planRecharge", "planShareCode"}},
    };
    ASSERT_TRUE(tabTo(QStringLiteral("menuRow0")));
    for (const auto& s : screens) {
        SCOPED_TRACE(s.screen);
        // The menu's arrows pick the screen; the keyboard stays on the menu.
        while (focusedAmong({QStringLiteral("menuRow%1").arg(s.row)}) != "menuRow" + std::to_string(s.row)) {
            hand.key(Qt::Key_Down);
            if (focusedName() != "menuRowKeys") break;
        }
        ASSERT_EQ(focusedName(), "menuRowKeys");
        ASSERT_TRUE(waitForIdle());

        QStringList names;
        for (const auto& name : s.order) names << QString::fromStdString(name);
        std::vector<std::string> reached = {focusedAmong(names)};
        for (int i = 0; i < 200 && reached.back() != s.order.back(); ++i) {
            tab();
            EXPECT_TRUE(showsFocus()) << "after " << reached.back();
            const std::string at = focusedAmong(names);
            if (names.contains(QString::fromStdString(at)) && at != reached.back()) reached.push_back(at);
        }
        EXPECT_EQ(reached, s.order);
        saveScreenshot(QStringLiteral("keyboard-%1").arg(QString::fromLatin1(s.screen)));

        // Back to the menu by Shift+Tab, through the same controls.
        std::vector<std::string> back = {reached.back()};
        for (int i = 0; i < 200 && back.back() != s.order.front(); ++i) {
            tab(false);
            EXPECT_TRUE(showsFocus()) << "after " << back.back();
            const std::string at = focusedAmong(names);
            if (names.contains(QString::fromStdString(at)) && at != back.back()) back.push_back(at);
        }
        EXPECT_EQ(back, std::vector<std::string>(s.order.rbegin(), s.order.rend()));
        ASSERT_EQ(focusedName(), "menuRowKeys");
    }
}

// Escape closes a menu or popup the keyboard opened and gives the keyboard
// back to the control that opened it: a row's menu (with its ports open),
// the account menu, the address format's list.
TEST_F(WindowKeyboard, EscapeClosesWhatTheKeyboardOpenedAndGivesTheKeyboardBack) {
    ASSERT_TRUE(launchSignedIn());
    const struct {
        const char* what;
        const char* control;
        // Shows while it is open.
        const char* shown;
        // Keys pressed once it opened, before Escape.
        std::vector<Qt::Key> then;
    } cases[] = {
        {"a row's menu and its ports", "tableRow0", "contentMenu", {Qt::Key_Return}},
        {"the account menu", "accountRow", "accountMenu", {Qt::Key_Down}},
        {"the address formats", "ipFormatField", "dropdownList", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tabTo(QString::fromLatin1(c.control)));
        hand.key(Qt::Key_Return);
        ASSERT_TRUE(hand.waitFor(QString::fromLatin1(c.shown), 5s)) << "Return opened nothing";
        for (Qt::Key key : c.then) hand.key(key);
        hand.key(Qt::Key_Escape);
        EXPECT_TRUE(waitForState([&] { return !hand.find(QString::fromLatin1(c.shown)); }, 5s)) << "Escape left it open";
        EXPECT_TRUE(waitForState([&] { return focusedAmong({QString::fromLatin1(c.control)}) == c.control; }, 3s))
            << "the keyboard is on " << focusedName();
        EXPECT_TRUE(showsFocus());
    }
}

// F6 moves the keyboard from region to region, onto each one's first
// control: the left menu, the header, the screen, the bottom bar, the
// account area, and round; Shift+F6 goes back.
TEST_F(WindowKeyboard, F6GoesFromRegionToRegion) {
    ASSERT_TRUE(launchSignedIn());
    const QStringList firsts = {QStringLiteral("menuRow0"), QStringLiteral("ipFormatField"),
                                QStringLiteral("countryField"), QStringLiteral("portForwardListButton"),
                                QStringLiteral("accountRow")};
    std::vector<std::string> forward;
    for (int i = 0; i < 6; ++i) {
        hand.key(Qt::Key_F6);
        forward.push_back(focusedAmong(firsts));
        EXPECT_TRUE(showsFocus()) << "at " << forward.back();
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"menuRow0", "ipFormatField", "countryField", "portForwardListButton",
                                                 "accountRow", "menuRow0"}));
    std::vector<std::string> back;
    for (int i = 0; i < 2; ++i) {
        hand.key(Qt::Key_F6, Qt::ShiftModifier);
        back.push_back(focusedAmong(firsts));
    }
    EXPECT_EQ(back, (std::vector<std::string>{"accountRow", "portForwardListButton"}));
}

}  // namespace
}  // namespace zantaro::test
