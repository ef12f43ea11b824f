/*
 * Answers QML's text lookups from the "Global" localisation table, key as fallback.
 */
#include "home/home_strings.h"

#include "shell/base/l10n.h"

namespace zantaro::home {

QString HomeStrings::tr(const QString& key) {
    return shell::L10n::textOrKey(QStringLiteral("Global"), key);
}

}  // namespace zantaro::home
