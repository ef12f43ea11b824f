/*
 * Reads field text as a 64-bit integer and, for the entry filter, gives the rewrite of text that
 * is not already a number in its plain form.
 */
#include "account/number_entry.h"

#include <QRegularExpression>

namespace zantaro::account {

std::optional<qint64> readNumber(const QString& text) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QString> filteredEntry(NumberEntry entry, const QString& typed) {
    if (typed.isEmpty()) return std::nullopt;
    const qint64 value = readNumber(typed).value_or(0);
    // A plain number stays; otherwise a signed field becomes the number read, or 0 when
    // unreadable: "+5" becomes "5" and "abc" becomes "0".
    if (QString::number(value) == typed) return std::nullopt;
    if (entry == NumberEntry::signedNumber) {
        if (typed == QLatin1String("-")) return std::nullopt;
        return QString::number(value);
    }
    static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
    QString digits = typed;
    digits.remove(notDigit);
    // A digits field keeps leading zeros: "007" stays, and "12a" becomes "12".
    if (digits == typed) return std::nullopt;
    return digits;
}

}  // namespace zantaro::account
