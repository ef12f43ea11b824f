// Tab and Shift+Tab on a card: the keys that move, the walk through the
// card's controls in order (hidden and disabled ones passed over, wrapping at
// either end, a focus inside a control counting as that control), and the
// move itself; and a hidden card letting go of the focus.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "app/kit/kit_gui_app.h"
#include "kit/base/keyboard_focus.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;

TEST(KeyboardFocus, TabMovesOnShiftTabMovesBackAndNothingElseMoves) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    const Case cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, 1},
        {Qt::Key_Tab, Qt::ShiftModifier, -1},
        {Qt::Key_Backtab, Qt::ShiftModifier, -1},
        {Qt::Key_Backtab, Qt::NoModifier, -1},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
        {Qt::Key_Tab, Qt::AltModifier, 0},
        {Qt::Key_Return, Qt::NoModifier, 0},
        {Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyboardFocus::step(c.key, int(c.modifiers)), c.step) << c.key << " " << int(c.modifiers);
    }
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) EXPECT_TRUE(KeyboardFocus::presses(key)) << key;
    for (int key : {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_A}) EXPECT_FALSE(KeyboardFocus::presses(key)) << key;
}

// Four controls a, b, c, d in a window, b with a part of its own inside.
class FocusOrder : public ::testing::Test {
protected:
    void SetUp() override {
        kitGuiApp();
        window = std::make_unique<QQuickWindow>();
        for (const char* name : {"a", "b", "c", "d"}) {
            auto* control = new QQuickItem(window->contentItem());
            control->setObjectName(QString::fromLatin1(name));
            order.append(QVariant::fromValue<QObject*>(control));
        }
        inner = new QQuickItem(control(1));
        outside = new QQuickItem(window->contentItem());
    }

    QQuickItem* control(int index) { return qobject_cast<QQuickItem*>(order[index].value<QObject*>()); }

    std::string nextAfter(QQuickItem* current, bool forward) {
        auto* found = KeyboardFocus::next(order, current, forward);
        return found ? found->objectName().toStdString() : "none";
    }

    std::unique_ptr<QQuickWindow> window;
    QVariantList order;
    QQuickItem* inner = nullptr;
    QQuickItem* outside = nullptr;
};

TEST_F(FocusOrder, WalksInOrderPassesOverWhatCannotTakeTheFocusAndWraps) {
    QQuickItem *a = control(0), *b = control(1), *c = control(2), *d = control(3);
    EXPECT_EQ(nextAfter(a, true), "b");
    EXPECT_EQ(nextAfter(d, true), "a") << "no wrap at the end";
    EXPECT_EQ(nextAfter(a, false), "d") << "no wrap at the start";
    EXPECT_EQ(nextAfter(inner, true), "c") << "a focus inside a control is that control's";
    EXPECT_EQ(nextAfter(outside, true), "a");
    EXPECT_EQ(nextAfter(nullptr, false), "d");

    b->setVisible(false);
    c->setEnabled(false);
    EXPECT_EQ(nextAfter(a, true), "d");
    EXPECT_EQ(nextAfter(d, false), "a");
    EXPECT_EQ(KeyboardFocus::controlOf(order, inner), b);
    EXPECT_EQ(KeyboardFocus::controlOf(order, outside), nullptr);

    a->setVisible(false);
    d->setVisible(false);
    EXPECT_EQ(nextAfter(a, true), "none");
    EXPECT_FALSE(KeyboardFocus::moveFrom(order, a, true));
    EXPECT_EQ(KeyboardFocus::next({}, a, true), nullptr);
}

// A control inside another (a choice inside its option's row), listed after
// it: the focus on the inner one is the inner one's, and Tab goes on from it.
TEST_F(FocusOrder, AControlInsideAnotherIsItsOwn) {
    auto* nested = new QQuickItem(control(1));
    nested->setObjectName(QStringLiteral("nested"));
    order.insert(2, QVariant::fromValue<QObject*>(nested));
    EXPECT_EQ(KeyboardFocus::controlOf(order, nested), nested);
    EXPECT_EQ(KeyboardFocus::controlOf(order, new QQuickItem(nested)), nested);
    EXPECT_EQ(KeyboardFocus::controlOf(order, inner), control(1));
    EXPECT_EQ(nextAfter(control(1), true), "nested");
    EXPECT_EQ(nextAfter(nested, true), "c") << "the inner control taken for the outer one";
    EXPECT_EQ(nextAfter(nested, false), "b");
}

TEST_F(FocusOrder, AMoveGivesTheNextControlTheFocusAsTabDoes) {
    window->show();
    control(0)->forceActiveFocus();
    ASSERT_TRUE(control(0)->hasActiveFocus());
    EXPECT_TRUE(KeyboardFocus::moveFrom(order, window->activeFocusItem(), true));
    EXPECT_TRUE(control(1)->hasActiveFocus());
    EXPECT_TRUE(KeyboardFocus::moveFrom(order, window->activeFocusItem(), false));
    EXPECT_TRUE(control(0)->hasActiveFocus());
}

// A card that hides takes the focus out of itself, from a field inside a
// focus scope of its own too; a focus elsewhere stays where it is.
TEST_F(FocusOrder, ACardLetsGoOfTheFocusItHoldsAndOnlyThat) {
    window->show();
    auto* scope = new QQuickItem(control(1));
    scope->setFlag(QQuickItem::ItemIsFocusScope);
    auto* field = new QQuickItem(scope);
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    KeyboardFocus::releaseFrom(control(1));
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_FALSE(scope->hasActiveFocus());
    EXPECT_FALSE(control(1)->hasActiveFocus());

    outside->forceActiveFocus();
    KeyboardFocus::releaseFrom(control(1));
    EXPECT_TRUE(outside->hasActiveFocus()) << "a focus outside the card moved";
    KeyboardFocus::releaseFrom(nullptr);
}

}  // namespace
}  // namespace zantaro::kit
