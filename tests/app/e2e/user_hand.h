// A user's hand on a shown window: finds a control by its object name and
// presses, clicks, right-clicks or types where the control is drawn, with
// real pointer and key events delivered through the window's own event
// handling (moved to the spot first, as a mouse is, once a control that
// slides or fades in has come to rest over a few animation frames). Before
// pressing it checks that the control is really the topmost item taking
// input at that spot, so a control hidden under another one (a table edge,
// a scroll bar, a closed menu's leftovers) fails the test instead of
// passing unnoticed.
#pragma once

#include "app/support/qt_wait.h"

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zantaro::test {

class UserHand {
public:
    explicit UserHand(QQuickWindow* window = nullptr) : window_(window) {}

    void setWindow(QQuickWindow* window) { window_ = window; }
    QQuickWindow* window() const { return window_; }

    // The first visible item of that object name, depth first through the
    // visual tree (rows of tables have no QObject parent to be found by),
    // then through the window's QObject children; null when none shows.
    QQuickItem* find(const QString& name, QQuickItem* under = nullptr) const;
    // Waits until such an item shows; null on time-out.
    QQuickItem* waitFor(const QString& name, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        QQuickItem* under = nullptr) const;

    // The deepest visible, enabled item that takes mouse presses at a point
    // of the window (scene coordinates), the way the window picks the item a
    // press goes to: children before their parent, the topmost child first,
    // clipped parents hiding what lies outside them.
    QQuickItem* topmostAt(QPointF scenePoint) const;
    // Where the control is drawn: its centre, or `offset` from its top-left
    // corner, in scene coordinates.
    static QPointF spotOf(const QQuickItem* item, std::optional<QPointF> offset = std::nullopt);

    // Empty when a press at `scenePoint` reaches `control` (the topmost
    // input item there is the control or an item inside it); otherwise why
    // not: what is on top there instead.
    QString whyNotReachable(const QQuickItem* control, QPointF scenePoint) const;

    // Move, press, release at the control's centre (or at `offset` from its
    // top-left corner). False, with the reason in lastError(), when the
    // control does not show or something else takes the press there.
    bool click(QQuickItem* control, std::optional<QPointF> offset = std::nullopt);
    bool click(const QString& name, std::optional<QPointF> offset = std::nullopt);
    bool rightClick(QQuickItem* control, std::optional<QPointF> offset = std::nullopt);
    bool rightClick(const QString& name, std::optional<QPointF> offset = std::nullopt);
    // The parts of a click, for tests of what happens between them.
    bool press(QQuickItem* control, Qt::MouseButton button = Qt::LeftButton,
               std::optional<QPointF> offset = std::nullopt);
    void moveTo(QPointF scenePoint);
    void release(Qt::MouseButton button = Qt::LeftButton);
    // A click at a spot of the window whatever lies there (a press
    // "anywhere else").
    void clickAt(QPointF scenePoint, Qt::MouseButton button = Qt::LeftButton);
    // A press at one point and its release at another, moving between them.
    void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton);
    // Turns the mouse wheel over a spot, `notches` clicks of it: positive
    // scrolls down, as a wheel turned towards the user does.
    void wheel(QPointF scenePoint, int notches);

    // Clicks the field, then types the text into it.
    bool typeInto(QQuickItem* field, const QString& text);
    bool typeInto(const QString& name, const QString& text);
    // Types into whatever has the keyboard focus.
    void type(const QString& text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Selects the focused field's text and deletes it.
    void clearField();

    // How long a click holds the button down (about a real click's by
    // default); a slow hand shows a control that acts on a held press.
    void setHold(std::chrono::milliseconds hold) { hold_ = hold; }

    QPointF pointer() const { return pointer_; }
    const QString& lastError() const { return lastError_; }

private:
    bool clickWith(QQuickItem* control, Qt::MouseButton button, std::optional<QPointF> offset);
    bool fail(const QString& why);

    QPointer<QQuickWindow> window_;
    QPointF pointer_;
    QString lastError_;
    std::chrono::milliseconds hold_{120};
};

// Runs the event loop until the condition holds; false on time-out.
inline bool waitForState(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return waitUntil(condition, timeout);
}

// "QQuickText (objectName) at 10,20 120x16" for failure messages.
QString describeItem(const QQuickItem* item);

}  // namespace zantaro::test
