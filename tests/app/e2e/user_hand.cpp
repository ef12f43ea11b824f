#include "app/e2e/user_hand.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// A pause after a move before the press, as a hand comes to rest; hover
// reactions (a highlighted row, a menu that knows the pointer is on it)
// happen in it.
constexpr auto kSettle = 30ms;
// A hand takes about this long to move to another control: rules that
// depend on the time between two clicks see a user's pace, not a machine's.
constexpr int kMoveSteps = 8;
constexpr auto kMoveStep = 25ms;
// How long an eye waits for a control to come to rest before the hand goes
// anyway.
constexpr auto kRestTimeout = 2s;

void spinFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

qreal effectiveOpacity(const QQuickItem* item) {
    qreal opacity = 1;
    for (; item; item = item->parentItem()) opacity *= item->opacity();
    return opacity;
}

// Counts the ticks of this thread's animation clock while it lives. Every
// running animation advances on each tick, so a control that stays put
// across ticks is at rest. Wall time cannot say so: on a loaded machine an
// animation may stand still for longer than a settle between two ticks.
class AnimationTicks : public QAbstractAnimation {
public:
    AnimationTicks() { start(); }
    int duration() const override { return -1; }
    int count() const { return count_; }

protected:
    void updateCurrentTime(int) override { ++count_; }

private:
    int count_ = 0;
};

bool shows(const QQuickItem* item) {
    return item->isVisible() && effectiveOpacity(item) > 0 && item->width() > 0 && item->height() > 0;
}

QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name && shows(item)) return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findIn(child, name)) return found;
    }
    return nullptr;
}

// The object is a pointer handler that can take a press of `button`
// (hover handlers only watch).
bool handlerTakes(const QObject* object, Qt::MouseButton button) {
    if (!object->inherits("QQuickPointerHandler") || object->inherits("QQuickHoverHandler")) return false;
    if (!object->property("enabled").toBool()) return false;
    const QVariant buttons = object->property("acceptedButtons");
    return !buttons.isValid() || (buttons.value<Qt::MouseButtons>() & button);
}

bool takesPress(const QQuickItem* item, Qt::MouseButton button) {
    // A text says it takes the left button, but keeps a press only on a
    // link: the window offers the press to what lies below it.
    const bool plainText = item->inherits("QQuickText") && item->property("hoveredLink").toString().isEmpty();
    if ((item->acceptedMouseButtons() & button) && !plainText) return true;
    const auto& children = item->children();
    return std::any_of(children.begin(), children.end(),
                       [button](const QObject* child) { return handlerTakes(child, button); });
}

bool anythingTakesPress(const QQuickItem* item, Qt::MouseButton button) {
    if (takesPress(item, button)) return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [button](const QQuickItem* child) { return anythingTakesPress(child, button); });
}

// Children in the order the window offers them a press: the topmost (the
// highest z, and among equals the last) first.
QList<QQuickItem*> topmostFirst(const QQuickItem* item) {
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    std::reverse(children.begin(), children.end());
    return children;
}

QQuickItem* hit(QQuickItem* item, QPointF scenePoint, Qt::MouseButton button) {
    if (!item->isVisible() || !item->isEnabled()) return nullptr;
    const QPointF local = item->mapFromScene(scenePoint);
    const bool inside = item->contains(local);
    if (item->clip() && !inside) return nullptr;
    for (auto* child : topmostFirst(item)) {
        if (auto* found = hit(child, scenePoint, button)) return found;
    }
    return inside && takesPress(item, button) ? item : nullptr;
}

}  // namespace

QString describeItem(const QQuickItem* item) {
    if (!item) return QStringLiteral("nothing");
    const QRectF frame = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty()) text += QStringLiteral(" \"%1\"").arg(item->objectName());
    // The nearest named ancestor tells a reader where an unnamed item is.
    for (const QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->objectName().isEmpty()) continue;
        text += QStringLiteral(" in \"%1\"").arg(parent->objectName());
        break;
    }
    return text + QStringLiteral(" at %1,%2 %3x%4")
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height());
}

QQuickItem* UserHand::find(const QString& name, QQuickItem* under) const {
    if (!window_) return nullptr;
    if (auto* found = findIn(under ? under : window_->contentItem(), name)) return found;
    if (under) return nullptr;
    const auto named = window_->findChildren<QQuickItem*>(name);
    for (auto* item : named) {
        if (shows(item)) return item;
    }
    return nullptr;
}

QQuickItem* UserHand::waitFor(const QString& name, std::chrono::milliseconds timeout, QQuickItem* under) const {
    QQuickItem* found = nullptr;
    waitForState([&] { return (found = find(name, under)) != nullptr; }, timeout);
    return found;
}

QQuickItem* UserHand::topmostAt(QPointF scenePoint) const {
    return window_ ? hit(window_->contentItem(), scenePoint, Qt::LeftButton) : nullptr;
}

QPointF UserHand::spotOf(const QQuickItem* item, std::optional<QPointF> offset) {
    return item->mapToScene(offset.value_or(QPointF(item->width() / 2, item->height() / 2)));
}

QString UserHand::whyNotReachable(const QQuickItem* control, QPointF scenePoint) const {
    if (!window_) return QStringLiteral("there is no window");
    if (!control) return QStringLiteral("the control does not exist");
    if (!shows(control)) return QStringLiteral("%1 does not show").arg(describeItem(control));
    if (!QRectF(QPointF(), window_->size()).contains(scenePoint)) {
        return QStringLiteral("%1 lies outside the window").arg(describeItem(control));
    }
    const QQuickItem* top = hit(window_->contentItem(), scenePoint, Qt::LeftButton);
    if (top == control || control->isAncestorOf(top)) return {};
    // A label or icon without a handler of its own is pressed through the
    // control that holds it, or through the click area laid over it beside it.
    if (top && !anythingTakesPress(control, Qt::LeftButton) &&
        (top->isAncestorOf(control) || top->parentItem() == control->parentItem())) {
        return {};
    }
    return QStringLiteral("at %1,%2 the press would reach %3, not %4")
        .arg(scenePoint.x())
        .arg(scenePoint.y())
        .arg(describeItem(top), describeItem(control));
}

bool UserHand::fail(const QString& why) {
    lastError_ = why;
    return false;
}

void UserHand::moveTo(QPointF scenePoint) {
    if (!window_) return;
    // In steps, as a hand moves: items the pointer crosses see it pass.
    const QPointF from = pointer_;
    for (int step = 1; step <= kMoveSteps; ++step) {
        const QPointF at = from + (scenePoint - from) * step / kMoveSteps;
        QTest::mouseMove(window_, at.toPoint());
        spinFor(kMoveStep);
    }
    pointer_ = scenePoint;
    spinFor(kSettle);
}

bool UserHand::press(QQuickItem* control, Qt::MouseButton button, std::optional<QPointF> offset) {
    lastError_.clear();
    if (!control) return fail(QStringLiteral("no such control shows"));
    // An eye waits for a control that slides or fades in to come to rest:
    // the same spot a settle and two animation ticks apart (an animation
    // started just now may join only on the second).
    AnimationTicks ticks;
    QPointF spot = spotOf(control, offset);
    waitForState(
        [&] {
            const int from = ticks.count();
            spinFor(kSettle);
            waitForState([&] { return ticks.count() >= from + 2; }, kRestTimeout);
            const QPointF now = spotOf(control, offset);
            return std::exchange(spot, now) == now;
        },
        kRestTimeout);
    moveTo(spot);
    // Checked once the pointer rests there: hovering may change what shows.
    if (const QString why = whyNotReachable(control, spot); !why.isEmpty()) return fail(why);
    QTest::mousePress(window_, button, Qt::NoModifier, spot.toPoint());
    return true;
}

void UserHand::release(Qt::MouseButton button) {
    if (!window_) return;
    spinFor(hold_);
    QTest::mouseRelease(window_, button, Qt::NoModifier, pointer_.toPoint());
    spinFor(kSettle);
}

void UserHand::clickAt(QPointF scenePoint, Qt::MouseButton button) {
    if (!window_) return;
    moveTo(scenePoint);
    QTest::mousePress(window_, button, Qt::NoModifier, scenePoint.toPoint());
    release(button);
}

void UserHand::drag(QPointF from, QPointF to, Qt::MouseButton button) {
    if (!window_) return;
    moveTo(from);
    QTest::mousePress(window_, button, Qt::NoModifier, from.toPoint());
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step) {
        const QPointF at = from + (to - from) * step / kSteps;
        QTest::mouseMove(window_, at.toPoint());
        spinFor(10ms);
    }
    pointer_ = to;
    release(button);
}

void UserHand::wheel(QPointF scenePoint, int notches) {
    if (!window_) return;
    moveTo(scenePoint);
    const QPointF global = window_->mapToGlobal(scenePoint);
    // One event per notch, as a wheel sends them.
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        QWheelEvent event(scenePoint, global, QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window_, &event);
        spinFor(kMoveStep);
    }
    spinFor(kSettle);
}

bool UserHand::clickWith(QQuickItem* control, Qt::MouseButton button, std::optional<QPointF> offset) {
    if (!press(control, button, offset)) return false;
    release(button);
    return true;
}

bool UserHand::click(QQuickItem* control, std::optional<QPointF> offset) {
    return clickWith(control, Qt::LeftButton, offset);
}

bool UserHand::click(const QString& name, std::optional<QPointF> offset) {
    QQuickItem* control = find(name);
    if (!control) return fail(QStringLiteral("no control named \"%1\" shows").arg(name));
    return click(control, offset);
}

bool UserHand::rightClick(QQuickItem* control, std::optional<QPointF> offset) {
    return clickWith(control, Qt::RightButton, offset);
}

bool UserHand::rightClick(const QString& name, std::optional<QPointF> offset) {
    QQuickItem* control = find(name);
    if (!control) return fail(QStringLiteral("no control named \"%1\" shows").arg(name));
    return rightClick(control, offset);
}

bool UserHand::typeInto(QQuickItem* field, const QString& text) {
    if (!click(field)) return false;
    if (!waitForState([&] { return field->hasActiveFocus() || field->isAncestorOf(window_->activeFocusItem()); },
                      2s)) {
        return fail(QStringLiteral("%1 took no keyboard focus; %2 has it")
                        .arg(describeItem(field), describeItem(window_->activeFocusItem())));
    }
    type(text);
    return true;
}

bool UserHand::typeInto(const QString& name, const QString& text) {
    QQuickItem* field = find(name);
    if (!field) return fail(QStringLiteral("no field named \"%1\" shows").arg(name));
    return typeInto(field, text);
}

void UserHand::type(const QString& text) {
    if (!window_) return;
    // One key per character, as typed (Latin-1 text only).
    for (const QChar character : text) QTest::keyClick(window_, character.toLatin1());
    spinFor(kSettle);
}

void UserHand::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (!window_) return;
    QTest::keyClick(window_, key, modifiers);
    spinFor(kSettle);
}

void UserHand::clearField() {
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
}

}  // namespace zantaro::test
