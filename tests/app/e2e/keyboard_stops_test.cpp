// Where the keyboard stops: only on controls that show, each with its ring
// drawn whole (the promotion shown and not the ones beside it, the sorting
// headers of the forwarded ports and not the others, nothing of the API
// screen's hidden sample reply), the API's port field among them in its
// place; Up and Down from any control of a table's row go to the next row;
// a pointer press takes the ring away; a control that cannot be used looks
// it.
#include "app/e2e/keyboard_window_fixture.h"

#include "support/free_ports.h"

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// Tab once round the window from each screen's menu row, and Shift+Tab once
// round back: every stop shows its whole ring (or caret), and the
// promotions are one stop, the page shown, none of the pages beside it.
TEST_F(WindowKeyboard, TabGoesRoundTheWindowStoppingOnlyWhereARingShowsWhole) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(hand.waitFor(QStringLiteral("promotionPage1"), 10s)) << "no second promotion";
    const struct {
        const char* screen;
        int row;
    } screens[] = {{"ProxyList", 0}, {"Api", 3}, {"More", 4}};
    ASSERT_TRUE(tabTo(QStringLiteral("menuRow0")));
    for (const auto& s : screens) {
        SCOPED_TRACE(s.screen);
        const QString menuRow = QStringLiteral("menuRow%1").arg(s.row);
        while (focusedAmong({menuRow}) != menuRow.toStdString() && focusedName() == "menuRowKeys")
            hand.key(Qt::Key_Down);
        ASSERT_EQ(focusedAmong({menuRow}), menuRow.toStdString());
        ASSERT_TRUE(waitForIdle());
        for (bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
            int stops = 0;
            int promotionStops = 0;
            for (; stops < 150; ++stops) {
                tab(forward);
                if (focusedAmong({menuRow}) == menuRow.toStdString()) break;
                EXPECT_TRUE(showsFocus()) << "at " << focusedName();
                const std::string page =
                    focusedAmong({QStringLiteral("promotionPage0"), QStringLiteral("promotionPage1")});
                EXPECT_FALSE(page.starts_with("promotionPage")) << "a stop inside " << page;
                if (focusedName() == "promotionKeys" && ++promotionStops == 1)
                    saveScreenshot(QStringLiteral("keyboard-promotion-%1").arg(QString::fromLatin1(s.screen)));
            }
            EXPECT_LT(stops, 150) << "Tab never came round";
            EXPECT_EQ(promotionStops, 1) << "stops on the promotions";
        }
    }
}

// Return on the promotions' stop opens the page shown, the second one once
// its dot was pressed.
TEST_F(WindowKeyboard, ReturnOnThePromotionsOpensThePageShown) {
    ASSERT_TRUE(launchSignedIn());
    auto* second = hand.waitFor(QStringLiteral("promotionPage1"), 10s);
    ASSERT_TRUE(second) << "no second promotion";
    const QUrl target = second->property("target").toUrl();
    ASSERT_FALSE(target.isEmpty());
    ASSERT_TRUE(tabTo(QStringLiteral("dot1")));
    hand.key(Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("promotionKeys"), false));
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return openedPages().contains(target); }, 5s))
        << "opened " << openedPages().size() << " pages";
}

// The forwarded ports' headers: the columns that sort are stops, each with
// its whole ring, and the others are not.
TEST_F(WindowKeyboard, OnlyTheForwardedPortsHeadersThatSortAreStops) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(tabTo(QStringLiteral("portForwardListButton")));
    hand.key(Qt::Key_Return);
    auto* table = hand.waitFor(QStringLiteral("forwardTable"), 5s);
    ASSERT_TRUE(table) << "Return opened no forwarded ports";
    ASSERT_TRUE(waitForState([&] { return focusedName() == "closeKeys"; }, 3s));

    std::vector<std::string> headers;
    for (int stops = 0; stops < 40; ++stops) {
        tab();
        if (focusedName() == "closeKeys") break;
        EXPECT_TRUE(showsFocus()) << "at " << focusedName();
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName().startsWith(QStringLiteral("sortColumn_"))) {
                headers.push_back(item->objectName().mid(11).toStdString());
                if (headers.size() == 1) saveScreenshot(QStringLiteral("keyboard-forwarded-ports-header"));
                break;
            }
        }
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"port", "status", "bindIp", "city"}));
}

// The API's port field is a stop between the filters and Copy, reached
// with its caret and its text selected, so the keys alone move the local
// API: typed over, Tab on to Restart, Return. Clicked, Tab goes on to Copy.
TEST_F(WindowKeyboard, TheApiPortFieldIsAStopAndTheKeysAloneMoveTheApi) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(waitForIdle());
    auto* field = hand.waitFor(QStringLiteral("portField"), 5s);
    ASSERT_TRUE(field);

    ASSERT_TRUE(hand.click(field)) << hand.lastError().toStdString();
    ASSERT_EQ(window->activeFocusItem(), field);
    tab();
    EXPECT_EQ(focusedAmong({QStringLiteral("copyButton")}), "copyButton") << "Tab from the clicked field";
    tab(false);
    ASSERT_EQ(window->activeFocusItem(), field) << "Shift+Tab from Copy went to " << focusedName();
    EXPECT_TRUE(showsFocus());
    EXPECT_EQ(field->property("selectedText").toString(), QString::number(apiPort)) << "the port is not selected";
    saveScreenshot(QStringLiteral("keyboard-api-port"));

    const int64_t next = findFreePortRange(1);
    ASSERT_NE(next, 0);
    hand.type(QString::number(next));
    ASSERT_TRUE(tabTo(QStringLiteral("restartButton")));
    hand.key(Qt::Key_Return);
    EXPECT_TRUE(waitForState([&] { return listensOnLoopback(next); }, 15s)) << "the API did not move";
    EXPECT_TRUE(waitForState([&] { return !listensOnLoopback(apiPort); }, 15s)) << "the old port still serves";
}

// Up and Down from a control of a table's row (the API history's Detail)
// go to the row below or above, with its ring.
TEST_F(WindowKeyboard, DownFromARowsDetailGoesToTheNextRow) {
    ASSERT_TRUE(launchSignedIn());
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(callLocalApi(QStringLiteral("proxy?num=1")).isEmpty());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(tabTo(QStringLiteral("historyButton")));
    hand.key(Qt::Key_Return);
    auto* table = hand.waitFor(QStringLiteral("historyTable"), 5s);
    ASSERT_TRUE(table) << "Return opened no history";
    ASSERT_TRUE(waitForState([&] { return hand.find(QStringLiteral("tableRow1"), table); }, 5s)) << "no second row";
    const QStringList rows = {QStringLiteral("tableRow0"), QStringLiteral("tableRow1")};

    const struct {
        Qt::Key key;
        const char* from;
        const char* to;
    } moves[] = {{Qt::Key_Down, "tableRow0", "tableRow1"}, {Qt::Key_Up, "tableRow1", "tableRow0"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.from);
        ASSERT_TRUE(tabTo(QStringLiteral("detailButton")));
        ASSERT_EQ(focusedAmong(rows), m.from);
        hand.key(m.key);
        EXPECT_EQ(focusedAmong(rows), m.to);
        EXPECT_EQ(focusedName(), "rowKeys");
        EXPECT_TRUE(showsFocus());
    }
}

// A click on a control that does not take the keyboard (the plan's
// refresh) takes the ring away from the one that holds it, a button, a
// control of the account area or a row; the next Tab shows the ring again.
TEST_F(WindowKeyboard, APointerPressTakesTheRingAway) {
    ASSERT_TRUE(launchSignedIn());
    for (const char* name : {"portForwardListButton", "accountRow", "tableRow0"}) {
        SCOPED_TRACE(name);
        const QString held = QString::fromLatin1(name);
        ASSERT_TRUE(tabTo(held));
        ASSERT_TRUE(ringShowsOn(hand.find(held)));
        ASSERT_TRUE(hand.click(QStringLiteral("planRefresh"))) << hand.lastError().toStdString();
        ASSERT_EQ(focusedAmong({held}), name) << "the click took the keyboard";
        EXPECT_FALSE(ringShowsOn(hand.find(held))) << "the ring stayed after the click";
        tab();
        EXPECT_TRUE(showsFocus());
        ASSERT_TRUE(waitForIdle());
    }
}

// Signed out, "Port Forwarding List" cannot be used and looks it: its
// label is paler than that of "Refresh" beside it.
TEST_F(WindowKeyboard, PortForwardingListLooksDisabledSignedOut) {
    ASSERT_TRUE(launchSignedOut());
    auto* list = hand.waitFor(QStringLiteral("portForwardListButton"), 5s);
    auto* refresh = hand.waitFor(QStringLiteral("refreshButton"), 5s);
    ASSERT_TRUE(list && refresh);
    ASSERT_FALSE(list->isEnabled());
    ASSERT_TRUE(waitForIdle());
    const QImage shown = window->grabWindow();
    const qreal scale = shown.width() / qreal(window->width());
    // The darkest point of a button: its label.
    const auto darkest = [&](QQuickItem* button) {
        const QRect area = QRectF(button->mapRectToScene(button->boundingRect()).topLeft() * scale,
                                  button->boundingRect().size() * scale)
                               .toAlignedRect();
        int found = 255;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) found = std::min(found, qGray(shown.pixel(x, y)));
        }
        return found;
    };
    saveScreenshot(QStringLiteral("keyboard-forward-list-disabled"));
    EXPECT_GT(darkest(list), darkest(refresh) + 60)
        << "label " << darkest(list) << " beside Refresh's " << darkest(refresh);
}

}  // namespace
}  // namespace zantaro::test
