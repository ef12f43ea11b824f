// Popups and the keyboard: a popup opened from the keyboard gives it back,
// as it closes, to the control that opened it, so the next Tab goes on from
// there; freeing a port from the forwarded ports by keys leaves the
// keyboard on the next row. Keys only, against the real core and the
// testbed.
#include "app/e2e/keyboard_window_fixture.h"

#include "support/port_holders.h"

#include <functional>
#include <string>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// Escape, or the popup's Cancel reached by Tab and pressed by Return, closes
// a popup the keyboard opened; the keyboard is back on its control, with
// its ring, and Tab goes on to the control after it (not to the window's
// first stop).
TEST_F(WindowKeyboard, APopupTheKeyboardOpenedGivesItBackToItsControlAsItCloses) {
    // The first port of the range is another program's: picking it opens
    // the busy-port card.
    PortHolders other(static_cast<int>(portStart));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(launchSignedIn());

    const auto keyboardIn = [&](const QString& name) {
        return waitForState(
            [&] {
                auto* item = hand.find(name);
                return item && window->activeFocusItem() && item->isAncestorOf(window->activeFocusItem());
            },
            3s);
    };
    // Return on the row opens its menu, Return its ports, Return picks the first.
    const auto pickFirstPort = [&] {
        return keyboardIn(QStringLiteral("contentMenu")) && (hand.key(Qt::Key_Return), true) &&
               keyboardIn(QStringLiteral("childMenu")) && (hand.key(Qt::Key_Return), true);
    };
    const auto signOutEntry = [&] {
        return keyboardIn(QStringLiteral("accountMenu")) && (hand.key(Qt::Key_Down), true) &&
               (hand.key(Qt::Key_Return), true);
    };
    const std::function<bool()> nothingMore = [] { return true; };
    const struct {
        const char* what;
        const char* control;
        // Keys after Return on the control, until the popup opens.
        std::function<bool()> open;
        const char* popup;
        // The popup layer's slot that draws it.
        const char* slot;
        bool byCancel;
        // The stop Tab reaches next.
        const char* next;
    } cases[] = {
        {"the forwarded ports", "portForwardListButton", nothingMore, "forwardTable", "slot1", false, "refreshButton"},
        {"the share code", "planShareCode", nothingMore, "shareCodePopup", "slot4", false, "promotionKeys"},
        {"the share code", "planShareCode", nothingMore, "shareCodePopup", "slot4", true, "promotionKeys"},
        {"the sign-out question", "accountRow", signOutEntry, "signOutPopup", "slot1", false, "planRefresh"},
        {"the sign-out question", "accountRow", signOutEntry, "signOutPopup", "slot1", true, "planRefresh"},
        {"the busy-port card", "tableRow0", pickFirstPort, "busyPortPopup", "slot5", false, "star"},
        {"the busy-port card", "tableRow0", pickFirstPort, "busyPortPopup", "slot5", true, "star"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.byCancel ? ", closed by its Cancel" : ", closed by Escape"));
        const QString control = QString::fromLatin1(c.control);
        ASSERT_TRUE(tabTo(control));
        hand.key(Qt::Key_Return);
        ASSERT_TRUE(c.open()) << "the keys did not reach the popup: " << focusedName();
        ASSERT_TRUE(hand.waitFor(QString::fromLatin1(c.popup), 10s)) << "no popup opened";
        auto* slot = hand.find(QString::fromLatin1(c.slot));
        ASSERT_TRUE(slot);
        // The popup takes the keyboard, and keeps it until it closes.
        const auto popupHolds = [&] {
            return window->activeFocusItem() && slot->isAncestorOf(window->activeFocusItem());
        };
        ASSERT_TRUE(waitForState(popupHolds, 3s)) << "the popup did not take the keyboard";
        waitForState([] { return false; }, 300ms);
        ASSERT_TRUE(popupHolds()) << "the keyboard went to " << focusedName();
        if (c.byCancel) {
            ASSERT_TRUE(tabTo(QStringLiteral("cancelButton")));
            hand.key(Qt::Key_Return);
        } else {
            hand.key(Qt::Key_Escape);
        }
        ASSERT_TRUE(waitForState([&] { return !hand.find(QString::fromLatin1(c.popup)); }, 5s)) << "it stayed open";
        EXPECT_TRUE(waitForState([&] { return focusedAmong({control}) == c.control; }, 3s))
            << "the keyboard is on " << focusedName();
        EXPECT_TRUE(showsFocus());
        tab();
        EXPECT_EQ(focusedAmong({QString::fromLatin1(c.next)}), c.next);
        ASSERT_TRUE(waitForIdle());
    }
    EXPECT_FALSE(other.reaped()) << "a card closed without a choice ended the program";
}

// In the API history, a row's detail and the question before Clear, opened
// by keys and closed by Escape or their own close (× or Cancel) by keys,
// give the keyboard back to the control that opened them, with its ring.
TEST_F(WindowKeyboard, ACardOfTheApiHistoryGivesTheKeyboardBackToItsControlAsItCloses) {
    ASSERT_TRUE(launchSignedIn());
    // A script's request that hands out a proxy: a row with a detail.
    ASSERT_EQ(callLocalApi(QStringLiteral("proxy?num=1&port=%1").arg(portStart)),
              QStringLiteral("127.0.0.1:%1\n").arg(portStart).toUtf8());
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(tabTo(QStringLiteral("historyButton")));
    hand.key(Qt::Key_Return);
    ASSERT_TRUE(hand.waitFor(QStringLiteral("detailButton"), 10s)) << "the history shows no request";

    const struct {
        const char* what;
        const char* control;
        const char* card;
        // The card's own close, reached by Tab; none: Escape.
        const char* close;
    } cases[] = {
        {"the detail", "detailButton", "apiHistoryDetail", nullptr},
        {"the detail", "detailButton", "apiHistoryDetail", "detailClose"},
        {"the question before Clear", "clearButton", "confirmClear", nullptr},
        {"the question before Clear", "clearButton", "confirmClear", "cancelButton"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.close ? ", closed by its own close" : ", closed by Escape"));
        const QString control = QString::fromLatin1(c.control);
        ASSERT_TRUE(tabTo(control));
        hand.key(Qt::Key_Return);
        ASSERT_TRUE(hand.waitFor(QString::fromLatin1(c.card), 5s)) << "no card opened";
        if (c.close) {
            ASSERT_TRUE(tabTo(QString::fromLatin1(c.close)));
            hand.key(Qt::Key_Return);
        } else {
            hand.key(Qt::Key_Escape);
        }
        ASSERT_TRUE(waitForState([&] { return !hand.find(QString::fromLatin1(c.card)); }, 5s)) << "it stayed open";
        EXPECT_TRUE(hand.find(QStringLiteral("apiHistory"))) << "the history closed with its card";
        EXPECT_TRUE(waitForState([&] { return focusedAmong({control}) == c.control; }, 3s))
            << "the keyboard is on " << focusedName();
        EXPECT_TRUE(showsFocus());
    }
}

// Three forwarded ports. Space on the first row's Free frees its port and
// leaves the keyboard on the second row; Space on the last row's Free,
// on the row before it. Either stays where it went once the rows are read
// again.
TEST_F(WindowKeyboard, FreeingARowByKeysLeavesTheKeyboardOnTheNextRow) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardThroughLocalApi(kPortCount));
    ASSERT_TRUE(waitForIdle());

    ASSERT_TRUE(tabTo(QStringLiteral("portForwardListButton")));
    hand.key(Qt::Key_Return);
    auto* table = hand.waitFor(QStringLiteral("forwardTable"), 5s);
    ASSERT_TRUE(table) << "Return opened no forwarded ports";
    const QStringList rows = {QStringLiteral("tableRow0"), QStringLiteral("tableRow1"), QStringLiteral("tableRow2")};
    const auto rowNamed = [&](int row) { return hand.find(rows[row], table); };
    const auto keyboardRow = [&] {
        const std::string at = focusedAmong(rows);
        return at.starts_with("tableRow") ? std::stoi(at.substr(8)) : -1;
    };
    ASSERT_TRUE(waitForState([&] { return rowNamed(2) && hand.find(QStringLiteral("freeButton"), rowNamed(2)); }, 5s));
    ASSERT_TRUE(tabTo(QStringLiteral("tableRow0")));

    const struct {
        int freed;
        int next;
    } cases[] = {{0, 1}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("freeing row " + std::to_string(c.freed));
        while (keyboardRow() >= 0 && keyboardRow() < c.freed) hand.key(Qt::Key_Down);
        ASSERT_EQ(keyboardRow(), c.freed);
        ASSERT_TRUE(tabTo(QStringLiteral("freeButton")));
        ASSERT_EQ(keyboardRow(), c.freed) << "Tab reached another row's Free first";
        hand.key(Qt::Key_Space);
        EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(portStart + c.freed); }, 10s))
            << "the freed port still listens";
        EXPECT_TRUE(waitForState([&] { return keyboardRow() == c.next && focusedName() == "rowKeys"; }, 3s))
            << "the keyboard is on " << focusedName();
        EXPECT_TRUE(showsFocus());
        // The rows read again show the port free; the keyboard stays.
        ASSERT_TRUE(waitForState(
            [&] { return rowNamed(c.freed) && !hand.find(QStringLiteral("freeButton"), rowNamed(c.freed)); }, 10s))
            << "the freed row still offers Free";
        waitForState([] { return false; }, 500ms);
        EXPECT_EQ(keyboardRow(), c.next) << "the keyboard is on " << focusedName();
        EXPECT_TRUE(showsFocus());
        saveScreenshot(QStringLiteral("keyboard-freed-row-%1").arg(c.freed));
    }
    EXPECT_TRUE(listensOnLoopback(portStart + 1)) << "the row between was freed too";
}

}  // namespace
}  // namespace zantaro::test
