// The star of each proxy list as a user's hand meets it: a click on a row's
// star marks the proxy a favourite at the service and a second click
// unmarks it, on the proxy list and the Today list; on the favourites
// screen the star removes the favourite and its row.
#include "app/e2e/app_window_fixture.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class FavouriteStar : public AppWindowTest {
protected:
    size_t requestsTo(const char* path) { return testbed.requestLog().forPath(path).size(); }

    QQuickItem* starOfRow(int row) {
        auto* rowItem = hand.waitFor(QStringLiteral("tableRow%1").arg(row), 10s);
        return rowItem ? hand.find(QStringLiteral("star"), rowItem) : nullptr;
    }

    // Every part of the star takes the press, not only its middle.
    ::testing::AssertionResult wholeStarReachable(int row) {
        auto* star = starOfRow(row);
        if (!star) return ::testing::AssertionFailure() << "no star";
        for (const QPointF corner : {QPointF(2, 2), QPointF(star->width() - 2, 2), QPointF(2, star->height() - 2),
                                     QPointF(star->width() - 2, star->height() - 2)}) {
            const QString why = hand.whyNotReachable(star, star->mapToScene(corner));
            if (!why.isEmpty()) return ::testing::AssertionFailure() << why.toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    bool starActive(int row) {
        auto* star = starOfRow(row);
        return star && star->property("active").toBool();
    }

    // The favourites screen, open and idle: its rows' list, or null.
    QQuickItem* openFavourites() {
        if (!launchSignedIn() || !openScreen(QStringLiteral("Favorite")) || !waitForIdle()) return nullptr;
        return hand.waitFor(QStringLiteral("tableRows"), 10s);
    }

    // The IP a row shows: its leading cell.
    QString ipOfRow(int row) { return leadingCellText(hand.waitFor(QStringLiteral("tableRow%1").arg(row), 10s)); }
};

constexpr const char* kAdd = "/app/module_px/v1/addFavorite";
constexpr const char* kRemove = "/app/module_px/v1/removeFavorite";

TEST_F(FavouriteStar, StarsAndUnstarsOnTheProxyAndTodayLists) {
    ASSERT_TRUE(launchSignedIn());
    for (const QString& screen : {QStringLiteral("ProxyList"), QStringLiteral("TodayList")}) {
        SCOPED_TRACE(screen.toStdString());
        ASSERT_TRUE(openScreen(screen));
        ASSERT_TRUE(hand.waitFor(QStringLiteral("tableRow0"), 10s));
        ASSERT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("listLoadingOverlay")); }, 10s));
        saveScreenshot(screen);
        EXPECT_TRUE(wholeStarReachable(0));
        const bool before = starActive(0);
        const size_t adds = requestsTo(kAdd);
        const size_t removes = requestsTo(kRemove);

        ASSERT_TRUE(hand.click(starOfRow(0))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState([&] { return starActive(0) != before; }, 5s)) << "the star did not change";
        EXPECT_TRUE(waitForState([&] { return requestsTo(before ? kRemove : kAdd) == (before ? removes : adds) + 1; }));

        ASSERT_TRUE(hand.click(starOfRow(0))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState([&] { return starActive(0) == before; }, 5s)) << "the star did not change back";
        EXPECT_TRUE(waitForState([&] { return requestsTo(kAdd) == adds + 1 && requestsTo(kRemove) == removes + 1; }))
            << requestsTo(kAdd) - adds << " adds, " << requestsTo(kRemove) - removes << " removes";
    }
}

TEST_F(FavouriteStar, UnstarsOnTheFavouritesScreen) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openScreen(QStringLiteral("Favorite")));
    auto* firstRow = hand.waitFor(QStringLiteral("tableRow0"), 10s);
    ASSERT_TRUE(firstRow) << "the demo account has no favourites";
    ASSERT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("listLoadingOverlay")); }, 10s));
    saveScreenshot(QStringLiteral("Favorite"));
    auto* rows = hand.find(QStringLiteral("tableRows"));
    ASSERT_TRUE(rows);
    const int count = rows->property("count").toInt();
    EXPECT_TRUE(wholeStarReachable(0));
    const size_t removes = requestsTo(kRemove);

    ASSERT_TRUE(hand.click(starOfRow(0))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return requestsTo(kRemove) == removes + 1; }, 5s)) << "nothing reached the service";
    EXPECT_TRUE(waitForState([&] { return rows->property("count").toInt() == count - 1; }, 5s))
        << rows->property("count").toInt() << " rows of " << count;
}

// A star pressed by keys on the favourites screen takes away the row that
// has the keyboard: the row goes without a word in the terminal (no binding
// takes the Tab stop from the item that holds the keyboard, which Qt refuses
// with a warning; the binary's main fails a test on it).
TEST_F(FavouriteStar, UnstarringByKeysTakesTheRowThatHasTheKeyboardQuietly) {
    auto* rows = openFavourites();
    ASSERT_TRUE(rows);
    const int count = rows->property("count").toInt();
    ASSERT_GE(count, 2) << "the demo account has too few favourites";
    const auto keyboardIn = [&](const QString& row, const QString& control) {
        QQuickItem* focused = window->activeFocusItem();
        auto* rowItem = hand.find(row);
        return focused && rowItem && rowItem->isAncestorOf(focused) &&
               (control.isEmpty() || focused->objectName() == control);
    };
    // Tab to the list's row, Down to the second, Tab to its star.
    for (int i = 0; i < 80 && !keyboardIn(QStringLiteral("tableRow0"), {}); ++i) hand.key(Qt::Key_Tab);
    ASSERT_TRUE(keyboardIn(QStringLiteral("tableRow0"), {})) << "Tab never reached the list";
    hand.key(Qt::Key_Down);
    ASSERT_TRUE(keyboardIn(QStringLiteral("tableRow1"), {})) << "Down did not go to the second row";
    for (int i = 0; i < 5 && !keyboardIn(QStringLiteral("tableRow1"), QStringLiteral("starKeys")); ++i) {
        hand.key(Qt::Key_Tab);
    }
    ASSERT_TRUE(keyboardIn(QStringLiteral("tableRow1"), QStringLiteral("starKeys"))) << "Tab did not reach its star";

    hand.key(Qt::Key_Space);
    EXPECT_TRUE(waitForState([&] { return rows->property("count").toInt() == count - 1; }, 5s))
        << rows->property("count").toInt() << " rows of " << count;
    waitForState([] { return false; }, 500ms);
}

// Unstarring a favourite takes only its row: the list stays where the user
// scrolled it, and the row they selected stays selected.
TEST_F(FavouriteStar, UnstarringAFavouriteKeepsTheListsPlaceAndSelection) {
    auto* rows = openFavourites();
    ASSERT_TRUE(rows);
    const int count = rows->property("count").toInt();
    hand.wheel(UserHand::spotOf(rows), 2);
    ASSERT_TRUE(waitForState([&] { return !rows->property("moving").toBool(); }, 5s));
    const qreal scrolled = rows->property("contentY").toReal() - rows->property("originY").toReal();
    ASSERT_GT(scrolled, 0) << "the wheel did not scroll the favourites";

    // The first row wholly in view is selected; the one after it unstarred.
    int selected = -1;
    for (int row = 0; auto* item = hand.find(QStringLiteral("tableRow%1").arg(row)); ++row) {
        if (item->mapToScene(QPointF()).y() >= rows->mapToScene(QPointF()).y()) {
            selected = row;
            break;
        }
    }
    ASSERT_GE(selected, 0);
    const QString selectedIp = ipOfRow(selected);
    auto* catcher = hand.find(QStringLiteral("rowClickCatcher"), hand.find(QStringLiteral("tableRow%1").arg(selected)));
    ASSERT_TRUE(hand.click(catcher, QPointF(40, catcher->height() / 2))) << hand.lastError().toStdString();
    auto isSelected = [&](const QString& ip) {
        for (int row = 0; auto* item = hand.find(QStringLiteral("tableRow%1").arg(row)); ++row) {
            if (ipOfRow(row) == ip) return item->property("selected").toBool();
        }
        return false;
    };
    ASSERT_TRUE(waitForState([&] { return isSelected(selectedIp); }, 2s)) << "the click selected nothing";
    const qreal before = rows->property("contentY").toReal();

    ASSERT_TRUE(hand.click(starOfRow(selected + 1))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return rows->property("count").toInt() == count - 1; }, 5s));
    waitForState([] { return false; }, 500ms);
    saveScreenshot(QStringLiteral("favourites-after-unstar"));
    EXPECT_NEAR(rows->property("contentY").toReal(), before, 1) << "the list jumped";
    EXPECT_TRUE(isSelected(selectedIp)) << "the selection was lost";
}

// A proxy starred on the proxy list, then unstarred on the favourites
// screen: the proxy list still shows it lit (a removal there is not passed
// to the other lists). A click on that star asks the service to remove a
// favourite it no longer holds; the refusal's reason shows, and the star
// shows what the service holds: out.
TEST_F(FavouriteStar, AStarTheServiceRefusesSaysWhyAndShowsWhatTheServiceHolds) {
    ASSERT_TRUE(launchSignedIn());
    const QString ip = ipOfRow(0);
    ASSERT_FALSE(ip.isEmpty());
    if (!starActive(0)) {
        ASSERT_TRUE(hand.click(starOfRow(0))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState([&] { return requestsTo(kAdd) == 1; }, 5s));
    }
    ASSERT_TRUE(waitForState([&] { return starActive(0); }, 5s));

    // Unstarred on the favourites screen, found there by its IP.
    ASSERT_TRUE(openScreen(QStringLiteral("Favorite")));
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(hand.typeInto(QStringLiteral("ipField"), ip)) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(QStringLiteral("searchButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return ipOfRow(0) == ip && !hand.find(QStringLiteral("tableRow1")); }, 10s))
        << "the favourites do not show " << ip.toStdString() << " alone";
    ASSERT_TRUE(waitForIdle());
    const size_t removes = requestsTo(kRemove);
    ASSERT_TRUE(hand.click(starOfRow(0))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return requestsTo(kRemove) == removes + 1; }, 5s));
    ASSERT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("tableRow0")); }, 5s));

    // Back on the proxy list the star is still lit; its click is refused.
    ASSERT_TRUE(openScreen(QStringLiteral("ProxyList")));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(ipOfRow(0), ip);
    ASSERT_TRUE(starActive(0)) << "the proxy list heard of the removal after all";
    ASSERT_TRUE(hand.click(starOfRow(0))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return requestsTo(kRemove) == removes + 2; }, 5s));
    EXPECT_TRUE(waitForState([&] { return toastText().contains(QStringLiteral("not a favorite")); }, 5s))
        << "the refusal said \"" << toastText().toStdString() << "\"";
    saveScreenshot(QStringLiteral("refused-star"));
    EXPECT_FALSE(starActive(0)) << "the star shows what the service does not hold";
    waitForState([] { return false; }, 1s);
    EXPECT_FALSE(starActive(0)) << "the star came back";
}

}  // namespace
}  // namespace zantaro::test
