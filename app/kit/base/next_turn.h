// Qt.callLater for QML that a view may let go: runs a function on the next
// turn of the event loop, once however often it was asked for in this turn,
// and only while the object it belongs to still has its QML context.
//     NextTurn.call(root, root.takeKeyboard)
// A delegate that a Repeater or a list lets go loses its context at once but
// keeps its objects until their deferred deletion; Qt.callLater checks only
// the deletion, so a function of such an object ran with no context to read
// its ids and attached objects through, and Qt's compiled QML crashed there.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>

namespace zantaro::kit {

class NextTurn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit NextTurn(QObject* parent = nullptr) : QObject(parent) {}

    // Calls `step` (with no arguments) on the next turn, unless `owner` has
    // gone by then or lost its context. The same step asked again for the
    // same owner before it ran runs once.
    Q_INVOKABLE void call(QObject* owner, const QJSValue& step);

private:
    struct Pending {
        QPointer<QObject> owner;
        QJSValue step;
    };

    void runPending();

    QList<Pending> pending_;
    bool posted_ = false;
};

}  // namespace zantaro::kit
