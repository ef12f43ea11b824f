/*
 * Keeps one instance for the whole process, handed to QML as its singleton, which remembers where
 * the last press fell so that items can test it.
 */
#include "kit/base/tap_any_where.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace zantaro::kit {

TapAnyWhere& TapAnyWhere::shared() {
    static auto* instance = new TapAnyWhere;  // leaked on purpose: lives until exit
    return *instance;
}

TapAnyWhere* TapAnyWhere::create(QQmlEngine*, QJSEngine*) {
    // C++ ownership keeps the QML engine from deleting the shared instance it receives.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

bool TapAnyWhere::pressedInside(QQuickItem* item) const {
    // A press posted without a position never counts as inside.
    if (!item || !lastPress_ || !item->isVisible()) return false;
    return item->contains(item->mapFromScene(*lastPress_));
}

}  // namespace zantaro::kit
