#include "kit/base/keyboard_focus.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace zantaro::kit {
namespace {

bool canTakeFocus(const QQuickItem* item) {
    return item && item->isVisible() && item->isEnabled();
}

QQuickItem* itemAt(const QVariantList& order, qsizetype index) {
    return qobject_cast<QQuickItem*>(order[index].value<QObject*>());
}

}  // namespace

int KeyboardFocus::step(int key, int modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) return 0;
    if (key == Qt::Key_Backtab) return -1;
    if (key == Qt::Key_Tab) return (modifiers & Qt::ShiftModifier) ? -1 : 1;
    return 0;
}

bool KeyboardFocus::presses(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

QQuickItem* KeyboardFocus::controlOf(const QVariantList& order, QQuickItem* current) {
    if (!current) return nullptr;
    // A control may lie inside another (a choice inside its option's row):
    // the innermost one that holds `current` is the one it is.
    QQuickItem* found = nullptr;
    for (qsizetype index = 0; index < order.size(); ++index) {
        QQuickItem* control = itemAt(order, index);
        if (!control || (control != current && !control->isAncestorOf(current))) continue;
        if (!found || found->isAncestorOf(control)) found = control;
    }
    return found;
}

QQuickItem* KeyboardFocus::next(const QVariantList& order, QQuickItem* current, bool forward) {
    const qsizetype count = order.size();
    const QQuickItem* control = controlOf(order, current);
    qsizetype at = -1;
    for (qsizetype index = 0; control && index < count; ++index) {
        if (itemAt(order, index) == control) at = index;
    }
    for (qsizetype offset = 1; offset <= count; ++offset) {
        // From outside the list the walk starts at its first control (or its last).
        const qsizetype index = at < 0 ? (forward ? offset - 1 : count - offset)
                                       : (at + (forward ? offset : count - offset)) % count;
        if (QQuickItem* item = itemAt(order, index); canTakeFocus(item)) return item;
    }
    return nullptr;
}

bool KeyboardFocus::moveFrom(const QVariantList& order, QQuickItem* current, bool forward) {
    QQuickItem* target = next(order, current, forward);
    if (!target) return false;
    target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void KeyboardFocus::releaseFrom(QQuickItem* item) {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window) return;
    // Each let-go hands the focus to the enclosing scope; a scope inside the
    // item takes it for the next round.
    for (QQuickItem* focused = window->activeFocusItem(); focused && (focused == item || item->isAncestorOf(focused));
         focused = window->activeFocusItem()) {
        focused->setFocus(false);
        if (window->activeFocusItem() == focused) return;  // it would not let go
    }
}

}  // namespace zantaro::kit
