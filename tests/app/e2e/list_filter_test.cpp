// A list's filter dropdown as a user's hand meets it: a click opens the
// country list under its field, a slow click on a country (held well past a
// tenth of a second) chooses it, and a press elsewhere closes the list.
#include "app/e2e/app_window_fixture.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class ListFilter : public AppWindowTest {
protected:
    // The titles shown in the open dropdown, top to bottom.
    QList<QQuickItem*> rowTitles() {
        QList<QQuickItem*> titles;
        auto* list = hand.find(QStringLiteral("dropdownList"));
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->objectName() == QStringLiteral("rowTitle")) titles << item;
            for (auto* child : item->childItems()) collect(child);
        };
        if (list) collect(list);
        std::sort(titles.begin(), titles.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return titles;
    }
};

TEST_F(ListFilter, ASlowClickOnACountryChoosesItAndAPressElsewhereCloses) {
    ASSERT_TRUE(launchSignedIn());
    auto* field = hand.find(QStringLiteral("countryField"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(hand.click(field)) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return rowTitles().size() >= 2; }, 5s)) << "the country list did not open";

    auto* country = rowTitles().at(1);
    const QString chosen = country->property("text").toString();
    hand.setHold(400ms);
    ASSERT_TRUE(hand.click(country)) << hand.lastError().toStdString();
    hand.setHold(120ms);
    EXPECT_TRUE(waitForState(
        [&] {
            for (auto* text : field->findChildren<QQuickItem*>()) {
                if (text->isVisible() && text->property("text").toString() == chosen) return true;
            }
            return false;
        },
        5s))
        << "the field does not show " << chosen.toStdString();
    EXPECT_TRUE(waitForState([&] { return rowTitles().isEmpty(); }, 3s)) << "the list stayed open";

    // Opened again, a press on the screen's title closes it and chooses nothing.
    ASSERT_TRUE(hand.click(field)) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return !rowTitles().isEmpty(); }, 5s));
    auto* header = hand.find(QStringLiteral("header"));
    hand.clickAt(header->mapToScene(QPointF(header->width() / 2, 8)));
    EXPECT_TRUE(waitForState([&] { return rowTitles().isEmpty(); }, 3s)) << "a press elsewhere left the list open";
}

}  // namespace
}  // namespace zantaro::test
