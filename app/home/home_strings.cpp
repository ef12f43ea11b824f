#include "home_strings.h"

#include "l10n.h"

namespace zantaro::home {

QString HomeStrings::tr(const QString& key) {
    const QString text = shell::L10n::text(QStringLiteral("Global"), key);
    return text.isEmpty() ? key : text;
}

}  // namespace zantaro::home
