#include "tap_any_where.h"

#include <QQmlEngine>

namespace zantaro::kit {

TapAnyWhere& TapAnyWhere::shared() {
    static auto* instance = new TapAnyWhere;  // leaked on purpose: lives until exit
    return *instance;
}

TapAnyWhere* TapAnyWhere::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

}  // namespace zantaro::kit
