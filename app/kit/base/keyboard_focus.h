// The keyboard on a card: Tab and Shift+Tab move the focus through the
// card's controls in reading order, passing over those that do not show or
// are disabled and wrapping at either end; Return, Enter and Space press the
// focused control. A card lists its controls and asks here where the focus
// goes (the window's own chain would leave the card for controls behind it).
//     Keys.onPressed: (event) => {
//         const step = KeyboardFocus.step(event.key, event.modifiers)
//         if (step !== 0) { KeyboardFocus.moveFrom(order, Window.activeFocusItem, step > 0); event.accepted = true }
//     }
// A card that hides lets go of the focus it holds (releaseFrom): a hidden
// field with the focus would keep its cursor blinking, and the window
// drawing, with nothing of it on screen.
//
// Elsewhere the window's own Tab chain (the item tree's order) serves:
// controls join it through Pressable or as Qt's buttons do. A menu or a
// popup opened from the keyboard takes the keyboard (enter); one opened by
// a click leaves it where it was. A screen that walks its own order hands
// Tab on past its ends (leave). Rings show while the user's last input was
// a key (keyboardInUse): a pointer press takes them away, the next key
// brings back the ring of the control that holds the keyboard.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

class QQuickItem;

namespace zantaro::kit {

class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboardInUse READ keyboardInUse NOTIFY keyboardInUseChanged)

public:
    explicit KeyboardFocus(QObject* parent = nullptr);

    // Whether the user's last input was a key rather than a pointer press.
    static bool keyboardInUse();

    // 1 for Tab, -1 for Shift+Tab (Backtab, or Tab with Shift), 0 for any
    // other key or for Tab with Ctrl or Alt.
    Q_INVOKABLE static int step(int key, int modifiers);
    // Whether the key presses a focused control: Return, Enter or Space.
    Q_INVOKABLE static bool presses(int key);

    // The control of `order` that `current` is (or lies inside; the
    // innermost, where controls nest), or null.
    Q_INVOKABLE static QQuickItem* controlOf(const QVariantList& order, QQuickItem* current);
    // The control after (`forward`) or before `current` in `order` that can
    // take the focus now (it shows and is enabled), wrapping; from outside
    // the list, the first or the last that can. Null when none can.
    Q_INVOKABLE static QQuickItem* next(const QVariantList& order, QQuickItem* current, bool forward);
    // Gives that control the focus, as Tab or Shift+Tab does; false when
    // none could take it.
    Q_INVOKABLE static bool moveFrom(const QVariantList& order, QQuickItem* current, bool forward);
    // Whether the window's keyboard item is `item` or lies inside it.
    Q_INVOKABLE static bool holds(QQuickItem* item);
    // Takes the keyboard focus out of `item`: when the window's focused
    // item is `item` or lies inside it, the focus goes back to the nearest
    // focus scope outside it (the window's content, for a card).
    Q_INVOKABLE static void releaseFrom(QQuickItem* item);

    // Gives the first control inside `group` in Tab order the focus, with
    // its ring, when the user's last input was a key (a menu or popup the
    // keyboard opened); false, and nothing moved, otherwise.
    Q_INVOKABLE static bool enter(QQuickItem* group);
    // Gives the focus to the next control of the window's Tab chain after
    // (`forward`) or before the focused one that lies outside `region`, as
    // Tab past a screen's last control goes on; false when there is none.
    Q_INVOKABLE static bool leave(QQuickItem* region, bool forward);
    // F6 and Shift+F6: gives the first control (Tab order) of the region
    // after (`forward`) or before the one that holds the focus the focus,
    // passing over regions with no control that can take it, wrapping.
    // False when no region has one.
    Q_INVOKABLE static bool moveToRegion(const QVariantList& regions, bool forward);
    // Whether the last key was Shift+Tab: a screen the window's Tab chain
    // enters starts at its last control then, at its first otherwise.
    Q_INVOKABLE static bool steppingBack();

    // Starts following the user's input for enter() and steppingBack(), once
    // a process (every keyboard control calls it as it is made).
    static void watchInput();

signals:
    void keyboardInUseChanged();
};

}  // namespace zantaro::kit
