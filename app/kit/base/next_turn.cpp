/*
 * Queues QML functions with their owners and runs the whole queue from one queued call, skipping
 * any owner that is deleted or whose QML context is no longer valid. A request that matches one
 * already waiting is dropped.
 */
#include "kit/base/next_turn.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlInfo>

#include <utility>

namespace zantaro::kit {

namespace {

bool stillHasItsContext(QObject* owner) {
    // A deleted owner reads as null through its QPointer, so it counts as having no context.
    const QQmlContext* context = owner ? qmlContext(owner) : nullptr;
    return context && context->isValid();
}

}  // namespace

void NextTurn::call(QObject* owner, const QJSValue& step) {
    if (!owner || !step.isCallable()) {
        qmlWarning(this) << "NextTurn.call needs an object and a function";
        return;
    }
    for (const Pending& waiting : std::as_const(pending_)) {
        if (waiting.owner == owner && waiting.step.strictlyEquals(step)) return;
    }
    pending_.append({owner, step});
    // Only the first request of a turn posts runPending; posted_ stays true until that call
    // starts.
    if (std::exchange(posted_, true)) return;
    QMetaObject::invokeMethod(this, &NextTurn::runPending, Qt::QueuedConnection);
}

void NextTurn::runPending() {
    posted_ = false;
    // Steps asked for while these run wait for the turn after.
    const QList<Pending> due = std::exchange(pending_, {});
    for (const Pending& waiting : due) {
        if (!stillHasItsContext(waiting.owner)) continue;
        const QJSValue result = waiting.step.call();
        // A step that throws is reported against its owner, and the steps after it still run.
        if (result.isError()) qmlWarning(waiting.owner) << result.toString();
    }
}

}  // namespace zantaro::kit
