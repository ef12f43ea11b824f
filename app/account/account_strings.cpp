/*
 * Looks up each key in the "Global" or "Login" table through shell::L10n::textOrKey.
 */
#include "account/account_strings.h"

#include "shell/base/l10n.h"

namespace zantaro::account {

QString AccountStrings::tr(const QString& key) {
    return shell::L10n::textOrKey(QStringLiteral("Global"), key);
}

QString AccountStrings::login(const QString& key) {
    return shell::L10n::textOrKey(QStringLiteral("Login"), key);
}

}  // namespace zantaro::account
