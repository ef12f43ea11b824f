// The window's choice lists and the cards that act, with the keyboard: the
// arrows open a list and move a highlight through it, and nothing is applied
// until Return picks; a list closes unpicked by Escape, Tab, F6 or a press
// elsewhere, however it was opened, and none stays over a popup; a card
// whose confirm opens, ends or spends something takes the keyboard on
// Cancel, and the busy-port card says whose program holds the port.
#include "app/e2e/app_window_fixture.h"

#include "shell/settings/app_setting.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/network_address_here.h"
#include "support/other_account.h"

#include <sys/wait.h>

#include <functional>
#include <string>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

class DropdownKeys : public AppWindowTest {
protected:
    // The nearest item around the keyboard's item named `name`, or what has
    // the keyboard.
    std::string focusedAmong(const QString& name) const {
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == name) return name.toStdString();
        }
        return window->activeFocusItem() ? describeItem(window->activeFocusItem()).toStdString() : "nothing";
    }

    // Waits until the keyboard is on `name` (or inside it).
    bool keyboardReaches(const QString& name) {
        return waitForState([&] { return focusedAmong(name) == name.toStdString(); }, 5s);
    }

    // Whether the keyboard is on `name` and its ring shows round it.
    ::testing::AssertionResult holdsKeyboard(const QString& name) const {
        if (focusedAmong(name) != name.toStdString())
            return ::testing::AssertionFailure() << "the keyboard is on " << focusedAmong(name);
        auto* control = hand.find(name);
        auto* ring = control ? hand.find(QStringLiteral("focusRing"), control) : nullptr;
        if (!ring || ring->width() <= control->width())
            return ::testing::AssertionFailure() << name.toStdString() << " shows no ring";
        return ::testing::AssertionSuccess();
    }

    // F6 until the keyboard is on `name` (the first control of a region).
    ::testing::AssertionResult regionTo(const QString& name) {
        for (int i = 0; i < 6; ++i) {
            hand.key(Qt::Key_F6);
            if (focusedAmong(name) == name.toStdString()) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "F6 never reached " << name.toStdString();
    }

    // A list shows under a field (or is on its way out).
    bool listShows() const { return hand.find(QStringLiteral("dropdownColumn")) != nullptr; }
    bool listGoes() {
        return waitForState([&] { return !listShows(); }, 3s);
    }

    // The title of the row the highlight stands on; empty when none shows.
    QString highlighted() const {
        auto* list = hand.find(QStringLiteral("dropdownList"));
        auto* mark = list ? hand.find(QStringLiteral("rowHighlight"), list) : nullptr;
        auto* title = mark ? hand.find(QStringLiteral("rowTitle"), mark->parentItem()) : nullptr;
        return title ? title->property("text").toString() : QString();
    }

    // Down until the highlight stands on `title`, at most 20 times.
    bool highlightTo(const QString& title) {
        for (int i = 0; i < 20 && highlighted() != title; ++i) hand.key(Qt::Key_Down);
        return highlighted() == title;
    }

    // The country the list screen's filter holds: its value ("" while
    // none) or its title.
    QString countryChosen(const char* part = "value") const {
        auto* field = hand.find(QStringLiteral("countryField"));
        return field ? field->property("title").toMap().value(QString::fromLatin1(part)).toString()
                     : QStringLiteral("?");
    }

    // Lets a step that would go wrong in its own time (a pick, a popup) do so.
    static void settle() {
        waitForState([] { return false; }, 600ms);
    }
};

// Down on the header's address format opens its list on the address in use;
// further arrows move the highlight and change nothing. Return on the
// network address asks first, with the keyboard on Cancel: Return there
// leaves every listener where it was. "Open" is reached by Shift+Tab.
TEST_F(DropdownKeys, ArrowsOnTheAddressFormatChangeNothingAndTheNetworkCardStartsOnCancel) {
    const NetworkAddressHere network;  // before the launch, which lists the addresses
    QString lan;
    for (const QString& address : shell::AppSetting::localIPv4Addresses()) {
        if (!address.startsWith(QStringLiteral("127."))) lan = address;
    }
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    ASSERT_TRUE(launchSignedIn());
    const QString loopback = settings::read(settings::ipFormat);
    const QString inUse = hand.find(QStringLiteral("ipFormatTitle"))->property("text").toString();
    const QString lanTitle = lan + QStringLiteral(":Random");

    ASSERT_TRUE(regionTo(QStringLiteral("ipFormatField")));
    hand.key(Qt::Key_Down);
    ASSERT_TRUE(waitForState([&] { return !highlighted().isEmpty(); }, 3s)) << "Down opened no list";
    EXPECT_EQ(highlighted(), inUse);
    ASSERT_TRUE(highlightTo(lanTitle)) << "the arrows never reached " << lanTitle.toStdString();
    settle();
    saveScreenshot(QStringLiteral("dropdown-keys-address-highlight"));
    EXPECT_FALSE(hand.find(QStringLiteral("lanFormatPopup"))) << "an arrow key asked to open the network";
    EXPECT_EQ(settings::read(settings::ipFormat), loopback) << "an arrow key applied an address";
    EXPECT_TRUE(listShows());

    hand.key(Qt::Key_Return);
    auto* card = hand.waitFor(QStringLiteral("lanFormatPopup"), 5s);
    ASSERT_TRUE(card) << "Return on the network address asked nothing";
    EXPECT_TRUE(listGoes()) << "the list stayed over the card";
    ASSERT_TRUE(keyboardReaches(QStringLiteral("cancelButton")))
        << "the card took the keyboard on " << focusedAmong(QStringLiteral("cancelButton"));
    EXPECT_TRUE(holdsKeyboard(QStringLiteral("cancelButton")));
    saveScreenshot(QStringLiteral("dropdown-keys-network-card"));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForNoPopup());
    EXPECT_EQ(settings::read(settings::ipFormat), loopback);
    EXPECT_TRUE(listensOnLoopback(apiPort)) << "the local API left loopback";

    // Chosen on purpose: Down to it, Return, Shift+Tab to "Open", Return.
    ASSERT_TRUE(regionTo(QStringLiteral("ipFormatField")));
    hand.key(Qt::Key_Down);
    ASSERT_TRUE(waitForState([&] { return !highlighted().isEmpty(); }, 3s));
    ASSERT_TRUE(highlightTo(lanTitle));
    hand.key(Qt::Key_Return);
    card = hand.waitFor(QStringLiteral("lanFormatPopup"), 5s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(keyboardReaches(QStringLiteral("cancelButton")));
    hand.key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focusedAmong(QStringLiteral("confirmButton")), "confirmButton");
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return settings::read(settings::ipFormat) == lan + QStringLiteral(":%d"); }, 5s))
        << "Open by the keyboard applied nothing";
}

// On a list screen's country filter the arrows move a highlight through the
// countries and choose none; Return chooses the highlighted one and gives
// the keyboard back to the field. Letters typed into the open field move
// the highlight to the first country that matches.
TEST_F(DropdownKeys, ArrowsOnACountryFilterChooseNothingUntilReturnPicks) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(regionTo(QStringLiteral("countryField")));
    const QString none = countryChosen();

    hand.key(Qt::Key_Down);
    ASSERT_TRUE(waitForState([&] { return listShows() && !highlighted().isEmpty(); }, 3s))
        << "Down opened no list with a highlight";
    const QString first = highlighted();
    hand.key(Qt::Key_Down);
    const QString second = highlighted();
    EXPECT_NE(second, first) << "Down did not move the highlight";
    hand.key(Qt::Key_Up);
    EXPECT_EQ(highlighted(), first);
    hand.key(Qt::Key_Down);
    settle();
    EXPECT_EQ(countryChosen(), none) << "an arrow key chose a country";
    saveScreenshot(QStringLiteral("dropdown-keys-country-highlight"));

    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return countryChosen("title") == second; }, 3s))
        << "Return did not choose " << second.toStdString();
    EXPECT_TRUE(listGoes());
    EXPECT_TRUE(waitForState([&] { return holdsKeyboard(QStringLiteral("countryField")); }, 3s))
        << holdsKeyboard(QStringLiteral("countryField")).message();

    // Typed letters: the first country whose name holds them.
    hand.key(Qt::Key_Down);
    EXPECT_TRUE(waitForState([&] { return highlighted() == second; }, 3s))
        << "the list did not open on the chosen country";
    hand.type(first.left(3));
    EXPECT_TRUE(waitForState([&] { return highlighted() == first; }, 3s)) << highlighted().toStdString();
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return countryChosen("title") == first; }, 3s));
}

// However the country list was opened (Return on the field, or a click),
// Escape, Tab, F6 or a press on the table closes it and chooses nothing;
// Escape leaves the keyboard on the field, where the user was typing.
TEST_F(DropdownKeys, AFilterListClosesUnpickedByEscapeTabF6OrAPressOnTheTable) {
    ASSERT_TRUE(launchSignedIn());
    const QString none = countryChosen();
    const auto openByReturn = [&]() -> ::testing::AssertionResult {
        if (auto reached = regionTo(QStringLiteral("countryField")); !reached) return reached;
        hand.key(Qt::Key_Return);
        return ::testing::AssertionSuccess();
    };
    const auto openByClick = [&]() -> ::testing::AssertionResult {
        if (!hand.click(QStringLiteral("countryField")))
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        return ::testing::AssertionSuccess();
    };
    const auto pressOnTable = [&] {
        auto* row = hand.find(QStringLiteral("tableRow1"));
        ASSERT_TRUE(row);
        hand.clickAt(UserHand::spotOf(row));
    };
    const struct {
        const char* what;
        std::function<::testing::AssertionResult()> open;
        std::function<void()> close;
        bool keyboardStaysOnTheField;
    } cases[] = {
        {"Return, then Escape", openByReturn, [&] { hand.key(Qt::Key_Escape); }, true},
        {"Return, then Tab", openByReturn, [&] { hand.key(Qt::Key_Tab); }, false},
        {"Return, then F6", openByReturn, [&] { hand.key(Qt::Key_F6); }, false},
        {"Return, then a press on the table", openByReturn, pressOnTable, false},
        {"a click, then Escape", openByClick, [&] { hand.key(Qt::Key_Escape); }, true},
        {"a click, then Tab", openByClick, [&] { hand.key(Qt::Key_Tab); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(waitForState([&] { return listShows(); }, 3s)) << "it did not open";
        settle();
        c.close();
        EXPECT_TRUE(listGoes()) << "the list stayed open";
        EXPECT_EQ(countryChosen(), none) << "closing it chose a country";
        if (c.keyboardStaysOnTheField) {
            EXPECT_TRUE(holdsKeyboard(QStringLiteral("countryField")));
        } else {
            EXPECT_NE(focusedAmong(QStringLiteral("countryField")), "countryField");
        }
    }
}

// A list opened from the keyboard, then the sign-out question asked with the
// pointer: the question shows with no list over it.
TEST_F(DropdownKeys, NoListStaysOverTheSignOutQuestion) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(regionTo(QStringLiteral("countryField")));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return listShows(); }, 3s));
    settle();
    ASSERT_TRUE(hand.click(QStringLiteral("accountRow"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuSignOut"), 5s))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("signOutPopup"), 5s));
    EXPECT_TRUE(listGoes()) << "the country list is drawn over the question";
    saveScreenshot(QStringLiteral("dropdown-keys-sign-out"));
}

// Each other card whose confirm ends or spends something, opened by keys,
// comes up with the keyboard on Cancel; Return there closes it and changes
// nothing: signing out (it halts every proxy service), automatic refresh
// (it spends the IP balance), clearing the API history.
TEST_F(DropdownKeys, TheCardsThatActStartOnCancelAndReturnThereChangesNothing) {
    ASSERT_TRUE(launchSignedIn());
    // A script's request: the history has a row to lose.
    ASSERT_EQ(callLocalApi(QStringLiteral("proxy?num=1&port=%1").arg(portStart)),
              QStringLiteral("127.0.0.1:%1\n").arg(portStart).toUtf8());
    ASSERT_TRUE(waitForIdle());
    const auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 30 && focusedAmong(name) != name.toStdString(); ++i) hand.key(Qt::Key_Tab);
        return focusedAmong(name) == name.toStdString();
    };
    const struct {
        const char* card;
        std::function<::testing::AssertionResult()> openByKeys;
        std::function<bool()> unchanged;
    } cases[] = {
        {"signOutPopup",
         [&]() -> ::testing::AssertionResult {
             if (auto reached = regionTo(QStringLiteral("accountRow")); !reached) return reached;
             hand.key(Qt::Key_Return);
             if (!keyboardReaches(QStringLiteral("menuUpdate")))
                 return ::testing::AssertionFailure() << "no account menu";
             hand.key(Qt::Key_Down);
             hand.key(Qt::Key_Return);
             return ::testing::AssertionSuccess();
         },
         [&] { return hand.find(QStringLiteral("accountName")) != nullptr; }},
        {"autoRefreshPopup",
         [&]() -> ::testing::AssertionResult {
             if (!openSettings()) return ::testing::AssertionFailure() << "no settings";
             if (!tabTo(QStringLiteral("autoRefreshToggle"))) return ::testing::AssertionFailure() << "no switch";
             hand.key(Qt::Key_Space);
             return ::testing::AssertionSuccess();
         },
         [&] { return !settings::read(settings::autoRefresh); }},
        {"confirmClear",
         [&]() -> ::testing::AssertionResult {
             if (!openScreen(QStringLiteral("Api")) || !waitForIdle())
                 return ::testing::AssertionFailure() << "no API screen";
             if (!tabTo(QStringLiteral("historyButton"))) return ::testing::AssertionFailure() << "no history button";
             hand.key(Qt::Key_Return);
             if (!hand.waitFor(QStringLiteral("detailButton"), 10s))
                 return ::testing::AssertionFailure() << "no history row";
             if (!tabTo(QStringLiteral("clearButton"))) return ::testing::AssertionFailure() << "no Clear";
             hand.key(Qt::Key_Return);
             return ::testing::AssertionSuccess();
         },
         [&] { return hand.find(QStringLiteral("detailButton")) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        ASSERT_TRUE(c.openByKeys());
        auto* card = hand.waitFor(QString::fromLatin1(c.card), 5s);
        ASSERT_TRUE(card) << "the keys opened no card";
        ASSERT_TRUE(keyboardReaches(QStringLiteral("cancelButton")))
            << "the card took the keyboard on " << focusedAmong(QStringLiteral("cancelButton"));
        EXPECT_TRUE(card->isAncestorOf(window->activeFocusItem()));
        hand.key(Qt::Key_Return);
        EXPECT_TRUE(waitForState([&] { return !hand.find(QString::fromLatin1(c.card)); }, 5s)) << "Cancel left it open";
        settle();
        EXPECT_TRUE(c.unchanged()) << "Return on the card acted";
    }
}

// Another account's program listens on the range's first port. Picked by
// keys from a row's menu, the port opens the busy-port card with the
// keyboard on Cancel, and the card says whose the program is; Return
// there ends nothing.
TEST_F(DropdownKeys, TheBusyPortCardByKeysStartsOnCancelAndNamesAnotherAccountsProgram) {
    if (const std::string why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    ListenerOfNobody other(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(portStart));
    ASSERT_TRUE(other.listening());
    ASSERT_TRUE(launchSignedIn());

    ASSERT_TRUE(regionTo(QStringLiteral("countryField")));
    for (int i = 0; i < 20 && focusedAmong(QStringLiteral("tableRow0")) != "tableRow0"; ++i) hand.key(Qt::Key_Tab);
    ASSERT_EQ(focusedAmong(QStringLiteral("tableRow0")), "tableRow0");
    hand.key(Qt::Key_Return);  // the row's menu, on its first entry
    ASSERT_TRUE(keyboardReaches(QStringLiteral("contentMenu"))) << "the row's menu did not take the keyboard";
    hand.key(Qt::Key_Return);  // its ports, on the first: the one the other program holds
    ASSERT_TRUE(keyboardReaches(QStringLiteral("childMenu"))) << "the ports did not take the keyboard";
    hand.key(Qt::Key_Return);

    auto* card = hand.waitFor(QStringLiteral("busyPortPopup"), 5s);
    ASSERT_TRUE(card) << "no busy-port card";
    ASSERT_TRUE(keyboardReaches(QStringLiteral("cancelButton")))
        << "the card took the keyboard on " << focusedAmong(QStringLiteral("cancelButton"));
    EXPECT_TRUE(holdsKeyboard(QStringLiteral("cancelButton")));
    auto* desc = hand.find(QStringLiteral("popupDesc"), card);
    ASSERT_TRUE(waitForState([&] { return desc->property("text").toString().contains(QStringLiteral("PID")); }, 5s))
        << desc->property("text").toString().toStdString();
    const QString said = desc->property("text").toString();
    EXPECT_TRUE(said.contains(QStringLiteral("PID %1").arg(other.pid()))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("a program of another account (nobody)"))) << said.toStdString();
    settle();
    saveScreenshot(QStringLiteral("dropdown-keys-busy-port"));

    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("busyPortPopup")); }, 5s));
    settle();
    EXPECT_EQ(::waitpid(other.pid(), nullptr, WNOHANG), 0) << "the other account's program was ended";
}

}  // namespace
}  // namespace zantaro::test
