// The kit's inlet for the window's "onTapAnyWhere" notification (a mouse-down
// anywhere in the window). The kit does not link the application's event
// hub, so the window forwards each such notification here with post(); open
// dropdowns, context menus and the IP field listen to `posted`.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>

#include <optional>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

namespace zantaro::kit {

class TapAnyWhere : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static TapAnyWhere& shared();
    static TapAnyWhere* create(QQmlEngine*, QJSEngine*);

    // Call on every left or right mouse-down in the window, before the press
    // reaches the item under the pointer, with where it happened in the
    // window's coordinates when that is known.
    Q_INVOKABLE void post() {
        lastPress_.reset();
        emit posted();
    }
    void post(QPointF scenePosition) {
        lastPress_ = scenePosition;
        emit posted();
    }

    // Whether the last mouse-down fell on the item (shown, and inside its
    // shape). A menu asks this to tell a press on itself, whose release will
    // choose an entry, from a press elsewhere, which closes it.
    Q_INVOKABLE bool pressedInside(QQuickItem* item) const;

signals:
    void posted();

private:
    TapAnyWhere() = default;

    std::optional<QPointF> lastPress_;
};

}  // namespace zantaro::kit
