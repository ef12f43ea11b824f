// The application's texts, looked up by key in the string tables "Global" and
// "Login". An installed translation (a QTranslator whose context is the table
// name and whose source text is the key) wins; otherwise the English text.
#pragma once

#include "shell/base/l10n_tables.inc"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace zantaro::shell::L10n {

// The text of `key` in `table`, as an entry gives it (an argument entry comes
// back with its "%@" unfilled); empty for a key the table does not have.
QString text(const QString& table, const QString& key);

// The same, or the key itself where the table lacks it: screens show a
// literal label as its own English text.
QString textOrKey(const QString& table, const QString& key);

// The keys of "Global" or "Login" in key order; empty for any other name.
QStringList keys(const QString& table);

// Entries without an argument are looked up once, on first use, and kept for
// the run; entries with one are looked up at every call, with "%@" replaced by
// the argument's text.
#define ZANTARO_L10N_DECLARE(key, english) const QString& key();
#define ZANTARO_L10N_DECLARE_WITH_ARGUMENT(key, english) QString key(const QVariant& argument);

namespace Global {
ZANTARO_L10N_GLOBAL(ZANTARO_L10N_DECLARE, ZANTARO_L10N_DECLARE_WITH_ARGUMENT)
}  // namespace Global

namespace Login {
ZANTARO_L10N_LOGIN(ZANTARO_L10N_DECLARE)
}  // namespace Login

#undef ZANTARO_L10N_DECLARE
#undef ZANTARO_L10N_DECLARE_WITH_ARGUMENT

}  // namespace zantaro::shell::L10n
