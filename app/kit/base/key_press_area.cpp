/*
 * Turns key and focus events on a KeyPressArea into its signals and state: the focus reason
 * decides whether the ring shows, Return, Enter and Space become pressed, and arrows walk a group
 * list rebuilt on every press by a depth-first search of the item tree.
 */
#include "kit/base/key_press_area.h"

#include "kit/base/keyboard_focus.h"

#include <QKeyEvent>

namespace zantaro::kit {
namespace {

bool showsAndTakesInput(const QQuickItem* item) {
    return item->isVisible() && item->isEnabled();
}

// Pre-order, so an item comes before its children; a hidden or disabled item cuts off its whole
// subtree.
void collectAreas(QQuickItem* item, QList<KeyPressArea*>& found) {
    if (!showsAndTakesInput(item)) return;
    if (auto* area = qobject_cast<KeyPressArea*>(item)) found.append(area);
    for (QQuickItem* child : item->childItems()) collectAreas(child, found);
}

}  // namespace

// Every area starts the application's input watch, so keyboardInUse follows the keys from the
// first area made.
KeyPressArea::KeyPressArea(QQuickItem* parent) : QQuickItem(parent) {
    setActiveFocusOnTab(true);
    KeyboardFocus::watchInput();
}

void KeyPressArea::setArrowGroup(QQuickItem* group) {
    if (arrowGroup_ == group) return;
    arrowGroup_ = group;
    emit arrowGroupChanged();
}

void KeyPressArea::setPressOnArrow(bool press) {
    if (pressOnArrow_ == press) return;
    pressOnArrow_ = press;
    emit pressOnArrowChanged();
}

void KeyPressArea::takeKeyboard() {
    forceActiveFocus(Qt::TabFocusReason);
}

QList<KeyPressArea*> KeyPressArea::areasIn(QQuickItem* group) {
    QList<KeyPressArea*> found;
    if (group) collectAreas(group, found);
    return found;
}

void KeyPressArea::setVisualFocus(bool shown) {
    if (visualFocus_ == shown) return;
    visualFocus_ = shown;
    emit visualFocusChanged();
}

void KeyPressArea::focusInEvent(QFocusEvent* event) {
    QQuickItem::focusInEvent(event);
    // A click gives the focus too; only the keyboard's own moves show it.
    const Qt::FocusReason reason = event->reason();
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason);
}

void KeyPressArea::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
}

bool KeyPressArea::stepInGroup(int direction) {
    const QList<KeyPressArea*> areas = areasIn(arrowGroup_);
    // Rebuilt for each key, so areas shown or hidden since the last one count; -1 when this area
    // is not among them, and the key then passes on.
    const qsizetype at = areas.indexOf(this);
    if (at < 0) return false;
    const qsizetype next = at + direction;
    // No wrapping: with three areas, Down on the third gives next 3, and the key is taken with the
    // focus left where it was.
    if (next < 0 || next >= areas.size()) return true;  // the end of the group: the key stops here
    KeyPressArea* reached = areas[next];
    // The Tab and Backtab reasons make focusInEvent show the ring of the area reached.
    reached->forceActiveFocus(direction > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (pressOnArrow_) emit reached->pressed();
    return true;
}

void KeyPressArea::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Shift is not excluded, so Shift+Space still presses and Shift+Up still steps.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A held key repeats; only its first press emits pressed.
    if (plain && !event->isAutoRepeat() &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit pressed();
        return;
    }
    if (plain && arrowGroup_) {
        const int direction = (key == Qt::Key_Up || key == Qt::Key_Left)     ? -1
                              : (key == Qt::Key_Down || key == Qt::Key_Right) ? 1
                                                                              : 0;
        if (direction != 0 && stepInGroup(direction)) {
            event->accept();
            return;
        }
    }
    // Tab and every other key go on to the items around it.
    event->ignore();
}

}  // namespace zantaro::kit
