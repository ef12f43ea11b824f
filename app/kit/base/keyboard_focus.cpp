#include "kit/base/keyboard_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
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

QQuickItem* firstTabStopIn(QQuickItem* item) {
    if (!canTakeFocus(item)) return nullptr;
    if (item->activeFocusOnTab()) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = firstTabStopIn(child)) return found;
    }
    return nullptr;
}

// Which the user touched last, keys or the pointer: it decides whether a
// menu or popup takes the keyboard as it opens, and whether rings show.
// Sees every event the application delivers, and keeps only these two facts.
class InputWatch : public QObject {
public:
    bool keyboardLast = false;
    bool steppingBack = false;
    // Told when keyboardLast turns: the singletons the QML engines made.
    QList<QPointer<KeyboardFocus>> followers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            setKeyboardLast(true);
            const auto* press = static_cast<const QKeyEvent*>(event);
            const int direction = KeyboardFocus::step(press->key(), press->modifiers());
            if (direction != 0) steppingBack = direction < 0;
            break;
        }
        // A key a shortcut takes (F6, Escape) never arrives as a press.
        case QEvent::ShortcutOverride: setKeyboardLast(true); break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin: setKeyboardLast(false); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void setKeyboardLast(bool keyboard) {
        if (keyboardLast == keyboard) return;
        keyboardLast = keyboard;
        for (const auto& follower : followers) {
            if (follower) emit follower->keyboardInUseChanged();
        }
    }
};

// The application owns the watch and takes it along when it goes; a later
// application gets one of its own.
InputWatch* inputWatch() {
    static QPointer<InputWatch> watch;
    if (!watch) {
        watch = new InputWatch;
        watch->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watch);
    }
    return watch;
}

}  // namespace

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {
    watchInput();
    if (!QCoreApplication::instance()) return;
    auto& followers = inputWatch()->followers;
    followers.removeIf([](const QPointer<KeyboardFocus>& follower) { return follower.isNull(); });
    followers.append(this);
}

bool KeyboardFocus::keyboardInUse() {
    return QCoreApplication::instance() && inputWatch()->keyboardLast;
}

void KeyboardFocus::watchInput() {
    if (QCoreApplication::instance()) inputWatch();
}

bool KeyboardFocus::steppingBack() {
    return QCoreApplication::instance() && inputWatch()->steppingBack;
}

bool KeyboardFocus::enter(QQuickItem* group) {
    if (!keyboardInUse()) return false;
    QQuickItem* first = firstTabStopIn(group);
    if (!first) return false;
    first->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

bool KeyboardFocus::leave(QQuickItem* region, bool forward) {
    QQuickWindow* window = region ? region->window() : nullptr;
    if (!window) return false;
    QQuickItem* start = window->activeFocusItem() ? window->activeFocusItem() : region;
    QQuickItem* item = start;
    // The chain is a ring; once round it without a stop outside, give up.
    for (int steps = 0; steps < 10000; ++steps) {
        item = item->nextItemInFocusChain(forward);
        if (!item || item == start) return false;
        if (item != region && !region->isAncestorOf(item) && canTakeFocus(item) && item->activeFocusOnTab()) {
            item->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool KeyboardFocus::moveToRegion(const QVariantList& regions, bool forward) {
    const qsizetype count = regions.size();
    QQuickItem* anyRegion = count > 0 ? itemAt(regions, 0) : nullptr;
    QQuickWindow* window = anyRegion ? anyRegion->window() : nullptr;
    const QQuickItem* holder = window ? controlOf(regions, window->activeFocusItem()) : nullptr;
    qsizetype at = -1;
    for (qsizetype index = 0; holder && index < count; ++index) {
        if (itemAt(regions, index) == holder) at = index;
    }
    for (qsizetype offset = 1; offset <= count; ++offset) {
        const qsizetype index = at < 0 ? (forward ? offset - 1 : count - offset)
                                       : (at + (forward ? offset : count - offset)) % count;
        if (QQuickItem* first = firstTabStopIn(itemAt(regions, index))) {
            first->forceActiveFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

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

bool KeyboardFocus::holds(QQuickItem* item) {
    QQuickWindow* window = item ? item->window() : nullptr;
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    return focused && (focused == item || item->isAncestorOf(focused));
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
