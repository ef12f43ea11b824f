#include "kit/base/kit_strings.h"

#include <QCoreApplication>

namespace zantaro::kit {

QString KitStrings::lookup(const char* table, const char* key, const char* english) {
    // Without a translation Qt hands the source text, here the key, back.
    const QString translated = QCoreApplication::translate(table, key);
    if (translated == QLatin1String(key)) return QString::fromUtf8(english);
    return translated;
}

QString KitStrings::text(const QString& table, const QString& key, const QString& english) const {
    return lookup(table.toUtf8().constData(), key.toUtf8().constData(), english.toUtf8().constData());
}

}  // namespace zantaro::kit
