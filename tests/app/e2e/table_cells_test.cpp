// The proxy tables' cells as a user's eye and hand meet them: every value
// ends short of the next column, and a note too long for its column, typed
// into the note popup, shows whole while the pointer rests on it.
#include "app/e2e/app_window_fixture.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class TableCells : public AppWindowTest {
protected:
    // The shown cell texts of a row, leading to trailing.
    QList<QQuickItem*> cellTexts(QQuickItem* row) {
        QList<QQuickItem*> texts;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->objectName() == QStringLiteral("cellText")) texts << item;
            for (auto* child : item->childItems()) collect(child);
        };
        collect(row);
        std::sort(texts.begin(), texts.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        return texts;
    }
};

TEST_F(TableCells, ValuesEndShortOfTheNextColumnOnEveryList) {
    ASSERT_TRUE(launchSignedIn());
    for (const QString& screen : {QStringLiteral("ProxyList"), QStringLiteral("TodayList"), QStringLiteral("Favorite")}) {
        SCOPED_TRACE(screen.toStdString());
        ASSERT_TRUE(openScreen(screen));
        ASSERT_TRUE(waitForIdle());
        auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
        ASSERT_TRUE(row);
        const auto texts = cellTexts(row);
        ASSERT_GE(texts.size(), 5);
        for (int i = 0; i + 1 < texts.size(); ++i) {
            // Where the text may paint (it elides inside its width) and where
            // the next column's value begins.
            const qreal end = texts[i]->mapToScene(QPointF(texts[i]->width(), 0)).x();
            const qreal next = texts[i]->parentItem()->mapToScene(QPointF(texts[i]->parentItem()->width(), 0)).x();
            EXPECT_LE(end, next - 8) << texts[i]->property("text").toString().toStdString();
        }
    }
}

TEST_F(TableCells, ALongNoteShowsWholeWhileThePointerRestsOnIt) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openScreen(QStringLiteral("Favorite")));
    ASSERT_TRUE(waitForIdle());
    auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
    ASSERT_TRUE(row);

    // The pen opens the note popup; the note typed there is kept.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("editIcon"), row))) << hand.lastError().toStdString();
    auto* popup = hand.waitFor(QStringLiteral("notePopup"), 5s);
    ASSERT_TRUE(popup) << "the pen opened no note popup";
    const QString note = QStringLiteral("the office proxy for the billing run, keep until March");
    auto* field = hand.find(QStringLiteral("shareCodeField"), popup);
    ASSERT_TRUE(hand.click(field)) << hand.lastError().toStdString();
    hand.clearField();
    hand.type(note);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), popup))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForIdle());

    QQuickItem* noteText = nullptr;
    ASSERT_TRUE(waitForState(
        [&] {
            row = hand.find(QStringLiteral("tableRow0"));
            for (auto* text : row ? cellTexts(row) : QList<QQuickItem*>{}) {
                if (text->property("text").toString() == note) noteText = text;
            }
            return noteText != nullptr;
        },
        10s))
        << "the row does not show the note";
    EXPECT_TRUE(noteText->property("truncated").toBool()) << "the note fits its column: make it longer";

    // Resting on it shows the whole note.
    hand.moveTo(UserHand::spotOf(noteText));
    auto* tip = hand.waitFor(QStringLiteral("cellToolTipText"), 3s);
    ASSERT_TRUE(tip) << "no whole note while the pointer rests on it";
    EXPECT_EQ(tip->property("text").toString(), note);
    saveScreenshot(QStringLiteral("note-tooltip"));

    // Moving away hides it.
    hand.moveTo(QPointF(window->width() / 2, 20));
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("cellToolTipText")); }, 3s));
}

}  // namespace
}  // namespace zantaro::test
