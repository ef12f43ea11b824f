// Tab and Shift+Tab on a card: the keys that move, the walk through the
// card's controls in order (hidden and disabled ones passed over, wrapping at
// either end, a focus inside a control counting as that control), and the
// move itself; and a hidden card letting go of the focus. Then the window's
// own chain: a screen handing Tab on past its ends, a control's keyboard
// side (KeyPressArea) pressed by Return, Enter and Space, its ring only for
// the keyboard's focus and only until a pointer press, the arrows through
// a group, and a menu that takes the keyboard only when a key opened it.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "app/kit/base/window_input.h"
#include "app/kit/kit_gui_app.h"
#include "kit/base/key_press_area.h"
#include "kit/base/keyboard_focus.h"

#include <QKeyEvent>
#include <QSignalSpy>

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

// A screen (region) with two stops, a stop before it and one after it, in
// the window's Tab chain.
TEST_F(FocusOrder, AScreenHandsTabOnPastItsEndsToTheWindowsNextStop) {
    window->show();
    auto* before = new QQuickItem(window->contentItem());
    auto* region = new QQuickItem(window->contentItem());
    auto* first = new QQuickItem(region);
    auto* last = new QQuickItem(region);
    auto* after = new QQuickItem(window->contentItem());
    for (QQuickItem* stop : {before, first, last, after}) stop->setActiveFocusOnTab(true);

    last->forceActiveFocus();
    ASSERT_TRUE(KeyboardFocus::leave(region, true));
    EXPECT_TRUE(after->hasActiveFocus());
    last->forceActiveFocus();
    ASSERT_TRUE(KeyboardFocus::leave(region, false));
    EXPECT_TRUE(before->hasActiveFocus()) << "Shift+Tab went to a stop inside the screen";

    // No stop outside: nothing moves.
    first->forceActiveFocus();
    before->setActiveFocusOnTab(false);
    after->setActiveFocusOnTab(false);
    EXPECT_FALSE(KeyboardFocus::leave(region, true));
    EXPECT_TRUE(first->hasActiveFocus());
}

class KeyPressAreas : public ::testing::Test {
protected:
    void SetUp() override {
        kitGuiApp();
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 200);
        group = new QQuickItem(window->contentItem());
        for (int i = 0; i < 3; ++i) {
            auto* area = new KeyPressArea(group);
            area->setSize(QSizeF(50, 20));
            area->setArrowGroup(group);
            areas.push_back(area);
        }
        window->show();
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        testing::pressKey(window.get(), key, modifiers);
    }
    // Beside the areas.
    void click() { testing::clickAt(window.get(), QPointF(150, 150)); }

    std::unique_ptr<QQuickWindow> window;
    QQuickItem* group = nullptr;
    std::vector<KeyPressArea*> areas;
};

TEST_F(KeyPressAreas, ReturnEnterAndSpacePressTheFocusedAreaAndNoOtherKeyDoes) {
    QSignalSpy pressed(areas[1], &KeyPressArea::pressed);
    areas[1]->takeKeyboard();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) press(key);
    EXPECT_EQ(pressed.count(), 3);
    for (int key : {Qt::Key_A, Qt::Key_Escape}) press(key);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed.count(), 3);
}

TEST_F(KeyPressAreas, OnlyTheKeyboardsFocusShowsTheRing) {
    areas[0]->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(areas[0]->hasActiveFocus());
    EXPECT_FALSE(areas[0]->visualFocus());
    areas[1]->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(areas[1]->visualFocus());
    EXPECT_FALSE(areas[0]->visualFocus());
    areas[2]->forceActiveFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(areas[2]->visualFocus());
    EXPECT_FALSE(areas[1]->visualFocus()) << "a ring stayed where the keyboard left";
}

// A pointer press hides the rings until the next key, a key a shortcut
// takes as much as any other; the QML side hears of each turn.
TEST_F(KeyPressAreas, APointerPressHidesTheRingsUntilTheNextKey) {
    KeyboardFocus focus;
    QSignalSpy turns(&focus, &KeyboardFocus::keyboardInUseChanged);
    press(Qt::Key_Tab);
    ASSERT_TRUE(KeyboardFocus::keyboardInUse());
    const qsizetype before = turns.count();
    click();
    EXPECT_FALSE(KeyboardFocus::keyboardInUse());
    EXPECT_EQ(turns.count(), before + 1);
    click();
    EXPECT_EQ(turns.count(), before + 1) << "a second press turned nothing";
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_F6, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &shortcut);
    EXPECT_TRUE(KeyboardFocus::keyboardInUse());
    EXPECT_EQ(turns.count(), before + 2);
}

// The arrows go through the group's areas that show, in order, and stop
// at either end; with pressOnArrow each area reached is pressed (the left
// menu picks the screen it reaches).
TEST_F(KeyPressAreas, TheArrowsGoThroughTheGroupAndStopAtItsEnds) {
    areas[1]->setVisible(false);
    areas[0]->takeKeyboard();
    press(Qt::Key_Down);
    EXPECT_TRUE(areas[2]->hasActiveFocus()) << "Down did not pass over the hidden area";
    EXPECT_TRUE(areas[2]->visualFocus());
    press(Qt::Key_Down);
    EXPECT_TRUE(areas[2]->hasActiveFocus()) << "Down went past the end";
    press(Qt::Key_Up);
    EXPECT_TRUE(areas[0]->hasActiveFocus());

    areas[1]->setVisible(true);
    QSignalSpy reachedPressed(areas[1], &KeyPressArea::pressed);
    for (KeyPressArea* area : areas) area->setPressOnArrow(true);
    press(Qt::Key_Down);
    EXPECT_TRUE(areas[1]->hasActiveFocus());
    EXPECT_EQ(reachedPressed.count(), 1);
}

// A menu takes the keyboard on its first stop when a key opened it, and
// leaves it where it is after a click.
TEST_F(KeyPressAreas, AMenuTakesTheKeyboardOnlyWhenAKeyOpenedIt) {
    auto* menu = new QQuickItem(window->contentItem());
    auto* entry = new KeyPressArea(menu);
    areas[0]->takeKeyboard();

    click();
    EXPECT_FALSE(KeyboardFocus::enter(menu));
    EXPECT_FALSE(entry->hasActiveFocus());

    press(Qt::Key_Return);
    EXPECT_TRUE(KeyboardFocus::enter(menu));
    EXPECT_TRUE(entry->hasActiveFocus());
    EXPECT_TRUE(entry->visualFocus());
}

}  // namespace
}  // namespace zantaro::kit
