// The star of each proxy list as a user's hand meets it: a click on a row's
// star marks the proxy a favourite at the service and a second click
// unmarks it, on the proxy list and the Today list; on the favourites
// screen the star removes the favourite and its row.
#include "app_window_fixture.h"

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

}  // namespace
}  // namespace zantaro::test
