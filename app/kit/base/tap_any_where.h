// The kit's inlet for the window's "onTapAnyWhere" notification (a mouse-down
// anywhere in the window). The kit does not link the application's event
// hub, so the window forwards each such notification here with post(); open
// dropdowns, context menus and the IP field listen to `posted`.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QJSEngine;
class QQmlEngine;

namespace zantaro::kit {

class TapAnyWhere : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static TapAnyWhere& shared();
    static TapAnyWhere* create(QQmlEngine*, QJSEngine*);

    // Call on every left or right mouse-down in the window, before the press
    // reaches the item under the pointer.
    Q_INVOKABLE void post() { emit posted(); }

signals:
    void posted();

private:
    TapAnyWhere() = default;
};

}  // namespace zantaro::kit
