// The order a user chooses in a proxy table holds while the table is read
// again: two taps on the "ProxyIP" title sort every list descending, and
// "Refresh" brings the rows back from the service in that order, the header
// still drawing it.
#include "app/e2e/app_window_fixture.h"

#include "kit/table/sort_state.h"

#include "testbed/rest/app_routes.h"
#include "testbed/rest/service_routes.h"

#include <algorithm>
#include <functional>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class TableSort : public AppWindowTest {
protected:
    // The header cell whose title reads `title` in the shown table.
    QQuickItem* headerCell(const QString& title) {
        auto* header = hand.find(QStringLiteral("tableHeader"));
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (found) return;
            if (item->objectName() == QStringLiteral("sortTitle") && item->property("text").toString() == title) {
                // The title sits in the cell's row of title and marks.
                found = item->parentItem()->parentItem();
                return;
            }
            for (auto* child : item->childItems()) visit(child);
        };
        if (header) visit(header);
        return found;
    }

    // A tap on the title of the cell, where a user reads it.
    bool tapTitle(QQuickItem* cell) {
        auto* title = hand.find(QStringLiteral("sortTitle"), cell);
        if (!title) return false;
        return hand.click(cell, title->mapToItem(cell, QPointF(title->width() / 2, title->height() / 2)));
    }

    // The IPs of the rows drawn at the top of the shown list.
    QStringList drawnIps(int count) {
        QStringList ips;
        for (int row = 0; row < count; ++row) {
            auto* item = hand.find(QStringLiteral("tableRow%1").arg(row));
            if (!item) break;
            ips << leadingCellText(item);
        }
        return ips;
    }

    size_t requestsTo(const char* path) { return testbed.requestLog().forPath(path).size(); }
};

bool descending(const QStringList& ips) {
    return ips.size() > 1 && std::is_sorted(ips.rbegin(), ips.rend());
}

TEST_F(TableSort, EachListKeepsTheUsersOrderWhenRefreshReadsItAgain) {
    ASSERT_TRUE(launchSignedIn());
    struct Screen {
        const char* name;
        const char* path;
    };
    for (const Screen& screen : {Screen{"ProxyList", testbed::paths::ListByAccount},
                                 Screen{"TodayList", testbed::paths::ListToday},
                                 Screen{"Favorite", testbed::paths::ListFavorite}}) {
        SCOPED_TRACE(screen.name);
        ASSERT_TRUE(openScreen(QString::fromLatin1(screen.name)));
        ASSERT_TRUE(waitForIdle());
        ASSERT_TRUE(hand.waitFor(QStringLiteral("tableRow1"), 10s)) << "fewer than two rows";
        auto* cell = headerCell(QStringLiteral("ProxyIP"));
        ASSERT_TRUE(cell);
        for (auto state : {kit::SortState::Up, kit::SortState::Down}) {
            ASSERT_TRUE(tapTitle(cell)) << hand.lastError().toStdString();
            ASSERT_TRUE(
                waitForState([&] { return cell->property("sortState").toInt() == static_cast<int>(state); }, 5s));
            waitForState([] { return false; }, 600ms);  // two taps, not a double click
        }
        ASSERT_TRUE(waitForState([&] { return descending(drawnIps(6)); }, 5s))
            << drawnIps(6).join(QLatin1Char(' ')).toStdString();

        const size_t asked = requestsTo(screen.path);
        ASSERT_TRUE(hand.click(QStringLiteral("refreshButton"))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState([&] { return requestsTo(screen.path) > asked; }, 10s)) << "Refresh asked nothing";
        ASSERT_TRUE(waitForIdle());
        ASSERT_TRUE(hand.waitFor(QStringLiteral("tableRow1"), 10s));
        EXPECT_TRUE(descending(drawnIps(6))) << drawnIps(6).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(cell->property("isElementSort").toBool());
        EXPECT_EQ(cell->property("sortState").toInt(), static_cast<int>(kit::SortState::Down));
        saveScreenshot(QStringLiteral("sorted-after-refresh-%1").arg(QLatin1String(screen.name)));
    }
}

}  // namespace
}  // namespace zantaro::test
