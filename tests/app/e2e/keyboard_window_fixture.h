// The window with the keyboard alone: what the keyboard tests ask of the
// window (which control holds the keyboard, whether it shows that it does)
// and the keys they press (Tab, Shift+Tab, on to a named control).
#pragma once

#include "app/e2e/app_window_fixture.h"

#include <QRectF>

#include <string>
#include <vector>

namespace zantaro::test {

class WindowKeyboard : public AppWindowTest {
protected:
    // The nearest item around the keyboard's item with one of `names`, or a
    // description of the item itself.
    std::string focusedAmong(const QStringList& names) const {
        QQuickItem* focused = window->activeFocusItem();
        for (QQuickItem* item = focused; item; item = item->parentItem()) {
            if (names.contains(item->objectName())) return item->objectName().toStdString();
        }
        return focused ? describeItem(focused).toStdString() : "nothing";
    }

    // The nearest named item around the keyboard's item.
    std::string focusedName() const {
        QQuickItem* focused = window->activeFocusItem();
        for (QQuickItem* item = focused; item; item = item->parentItem()) {
            if (!item->objectName().isEmpty()) return item->objectName().toStdString();
        }
        return focused ? describeItem(focused).toStdString() : "nothing";
    }

    // Empty when the ring shows whole: inside the window and inside every
    // item around it that clips; otherwise what cuts it.
    std::string whatCuts(const QQuickItem* ring) const {
        const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        if (!window->contentItem()->boundingRect().contains(drawn)) return "the window's edge";
        for (const QQuickItem* item = ring->parentItem(); item; item = item->parentItem()) {
            if (item->clip() && !item->mapRectToScene(item->boundingRect()).contains(drawn))
                return describeItem(item).toStdString();
        }
        return {};
    }

    // Whether the item with the keyboard shows it: a field its caret, any
    // other control its ring, drawn whole round it.
    ::testing::AssertionResult showsFocus() const {
        QQuickItem* focused = window->activeFocusItem();
        if (!focused || focused == window->contentItem()) return ::testing::AssertionFailure() << "nothing has the keyboard";
        if (focused->inherits("QQuickTextInput")) {
            if (focused->property("cursorVisible").toBool()) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << describeItem(focused).toStdString() << " shows no caret";
        }
        const QVariant visualFocus = focused->property("visualFocus");
        if (visualFocus.isValid() && !visualFocus.toBool())
            return ::testing::AssertionFailure() << describeItem(focused).toStdString() << " does not say it has the keyboard";
        // The ring is the control's, or its box's (a switch in its outlined box).
        QQuickItem* holder = focused;
        for (int depth = 0; holder && depth < 4; ++depth, holder = holder->parentItem()) {
            auto* ring = hand.find(QStringLiteral("focusRing"), holder);
            if (!ring || ring->width() <= focused->width()) continue;
            if (const std::string cut = whatCuts(ring); !cut.empty())
                return ::testing::AssertionFailure() << describeItem(focused).toStdString() << "'s ring is cut by " << cut;
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << describeItem(focused).toStdString() << " shows no ring";
    }

    // Whether a ring shows round `control` now.
    bool ringShowsOn(QQuickItem* control) const { return hand.find(QStringLiteral("focusRing"), control) != nullptr; }

    // TextInput.Password: the echo mode of a hidden password.
    static constexpr int PasswordEchoMode = 2;

    void tab(bool forward = true) {
        hand.key(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }

    // Presses Tab (Shift+Tab) until the keyboard is on `name` or inside it,
    // at most `limit` times; every stop on the way shows its focus.
    ::testing::AssertionResult tabTo(const QString& name, bool forward = true, int limit = 200) {
        std::vector<std::string> passed;
        for (int i = 0; i < limit; ++i) {
            tab(forward);
            if (auto shown = showsFocus(); !shown) return shown << " (after " << passed.size() << " stops)";
            const std::string at = focusedAmong({name});
            if (at == name.toStdString()) return ::testing::AssertionSuccess();
            passed.push_back(focusedName());
        }
        std::string path;
        for (const auto& stop : passed) path += stop + " ";
        return ::testing::AssertionFailure() << "Tab never reached " << name.toStdString() << ": " << path;
    }
};

}  // namespace zantaro::test
