#include "kit/base/keyboard_return.h"

#include "kit/base/keyboard_focus.h"

#include <QQuickWindow>
#include <QTimer>

#include <utility>

namespace zantaro::kit {
namespace {

// A control the keyboard stops on, or a field that takes typing: what a
// popup can be opened from. A focus scope that only passes the focus on
// (a list, the window's content as a control lets go) is neither.
bool isKeyboardControl(const QQuickItem* item) {
    return item->activeFocusOnTab() || item->flags().testFlag(QQuickItem::ItemAcceptsInputMethod);
}

// A menu's entry, the menu's opener, the control before: enough to find
// one that still shows.
constexpr qsizetype HoldersKept = 8;

}  // namespace

KeyboardReturn::KeyboardReturn(QQuickItem* parent) : QQuickItem(parent) {
    KeyboardFocus::watchInput();
    // Made inside a shown window, it meets no change of window.
    watch(window());
}

void KeyboardReturn::setOpen(bool open) {
    if (open_ == open) return;
    open_ = open;
    if (open) {
        cameFrom_ = KeyboardFocus::keyboardInUse() ? holders_ : Holders{};
    } else {
        giveBack();
    }
    emit openChanged();
}

void KeyboardReturn::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) watch(value.window);
}

void KeyboardReturn::watch(QQuickWindow* window) {
    disconnect(focusWatch_);
    if (window) {
        focusWatch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardReturn::noteKeyboardItem);
    }
}

bool KeyboardReturn::inLayer(const QQuickItem* item) const {
    const QQuickItem* layer = parentItem();
    return layer && (item == layer || layer->isAncestorOf(item));
}

void KeyboardReturn::noteKeyboardItem() {
    QQuickItem* item = window() ? window()->activeFocusItem() : nullptr;
    if (!item || !isKeyboardControl(item) || inLayer(item)) return;
    holders_.removeIf([item](const QPointer<QQuickItem>& held) { return held.isNull() || held == item; });
    holders_.append(item);
    if (holders_.size() > HoldersKept) holders_.removeFirst();
}

void KeyboardReturn::giveBack() {
    Holders candidates = std::exchange(cameFrom_, {});
    if (candidates.isEmpty()) return;
    // The popup closed by keys shows the ring again; by a click, not.
    const Qt::FocusReason reason = KeyboardFocus::keyboardInUse() ? Qt::TabFocusReason : Qt::OtherFocusReason;
    // The content behind the popups takes input again once the same change
    // reached it: a control there is still disabled now.
    QTimer::singleShot(0, this, [this, candidates, reason] {
        if (open_) return;
        QQuickItem* holder = window() ? window()->activeFocusItem() : nullptr;
        if (holder && isKeyboardControl(holder) && !inLayer(holder)) return;
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
            QQuickItem* target = *it;
            if (target && target->isVisible() && target->isEnabled()) {
                target->forceActiveFocus(reason);
                return;
            }
        }
    });
}

}  // namespace zantaro::kit
