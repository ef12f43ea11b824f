/*
 * Expands the key and English lists of l10n_tables.inc into two constant tables. Lookups by table
 * name scan those tables and pass the table, the key and the English fallback to
 * KitStrings::lookup. The same lists also expand into one function per key in Global and Login.
 */
#include "shell/base/l10n.h"

#include "kit/base/kit_strings.h"

#include <QCoreApplication>

#include <span>

namespace zantaro::shell::L10n {
namespace {

struct Entry {
    const char* key;
    const char* english;
};

#define ZANTARO_L10N_ENTRY(key, english) {#key, english},
// The Global list takes two macros, one for plain entries and one for entries with an argument.
// Both expand to the same Entry here, so kGlobal holds both kinds.
constexpr Entry kGlobal[] = {ZANTARO_L10N_GLOBAL(ZANTARO_L10N_ENTRY, ZANTARO_L10N_ENTRY)};
constexpr Entry kLogin[] = {ZANTARO_L10N_LOGIN(ZANTARO_L10N_ENTRY)};
#undef ZANTARO_L10N_ENTRY

constexpr const char* kGlobalTable = "Global";
constexpr const char* kLoginTable = "Login";

struct Table {
    const char* name = nullptr;
    std::span<const Entry> entries;
};

// An unknown name gives a null name and an empty span, so text returns empty and keys returns an
// empty list without any lookup.
Table tableNamed(const QString& name) {
    if (name == QLatin1String(kGlobalTable)) return {kGlobalTable, kGlobal};
    if (name == QLatin1String(kLoginTable)) return {kLoginTable, kLogin};
    return {};
}

QString lookup(const char* table, const char* key, const char* english) {
    return kit::KitStrings::lookup(table, key, english);
}

QString fill(QString format, const QVariant& argument) {
    // Replaces every "%@", not only the first: "Port %@ busy" with 8080 gives "Port 8080 busy".
    return format.replace(QLatin1String("%@"), argument.toString());
}

}  // namespace

QString text(const QString& table, const QString& key) {
    const Table found = tableNamed(table);
    for (const Entry& entry : found.entries) {
        // The first entry with a matching key wins.
        if (key == QLatin1String(entry.key)) return lookup(found.name, entry.key, entry.english);
    }
    return {};
}

QString textOrKey(const QString& table, const QString& key) {
    const QString found = text(table, key);
    // A looked-up text that comes back empty also falls back to the key.
    return found.isEmpty() ? key : found;
}

QStringList keys(const QString& table) {
    QStringList list;
    for (const Entry& entry : tableNamed(table).entries) list.append(QLatin1String(entry.key));
    return list;
}

// The static is filled on the first call, so a translator installed after that call is not seen by
// this key.
#define ZANTARO_L10N_DEFINE(table, key, english)                   \
    const QString& key() {                                         \
        static const QString value = lookup(table, #key, english); \
        return value;                                              \
    }
#define ZANTARO_L10N_DEFINE_GLOBAL(key, english) ZANTARO_L10N_DEFINE(kGlobalTable, key, english)
#define ZANTARO_L10N_DEFINE_LOGIN(key, english) ZANTARO_L10N_DEFINE(kLoginTable, key, english)
#define ZANTARO_L10N_DEFINE_WITH_ARGUMENT(key, english)             \
    QString key(const QVariant& argument) {                         \
        return fill(lookup(kGlobalTable, #key, english), argument); \
    }

namespace Global {
ZANTARO_L10N_GLOBAL(ZANTARO_L10N_DEFINE_GLOBAL, ZANTARO_L10N_DEFINE_WITH_ARGUMENT)
}  // namespace Global

namespace Login {
ZANTARO_L10N_LOGIN(ZANTARO_L10N_DEFINE_LOGIN)
}  // namespace Login

}  // namespace zantaro::shell::L10n
