/*
 * Looks up the API screens' texts in the "Global" table and falls back to the key itself when the
 * table has no entry.
 */
#include "api/api_strings.h"

#include "shell/base/l10n.h"

namespace zantaro::api {

QString ApiStrings::tr(const QString& key) {
    const QString text = shell::L10n::text(QStringLiteral("Global"), key);
    return text.isEmpty() ? key : text;
}

QString ApiStrings::apiGuidePage() {
    return QStringLiteral("https://www.zantaro.com/help-center/api-guide");
}

}  // namespace zantaro::api
