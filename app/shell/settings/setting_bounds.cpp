/*
 * Applies the edit rules of the user-edited settings fields. Each check returns the text the field
 * keeps and a toast, which is localized through L10n or left empty. Every check reads the text
 * through number(), which saturates at the qint64 limits, so an out-of-range number still counts
 * as past a bound.
 */
#include "setting_bounds.h"

#include "l10n.h"

#include <QRegularExpression>

#include <limits>

namespace zantaro::shell::bounds {
namespace {

// A typed number past 64 bits is still a number, only a huge one: it reads
// as the largest (or smallest) value so that every bound catches it.
std::optional<qint64> number(const QString& text) {
    bool ok = false;
    // toLongLong fails both on overflow and on non-numbers, and the pattern below tells the two
    // apart. For example, "99999999999999999999" reads as the maximum, while "12a" reads as
    // nothing.
    const qint64 value = text.toLongLong(&ok);
    if (ok) return value;
    static const QRegularExpression integer(QStringLiteral("^([+-]?)[0-9]+$"));
    const auto match = integer.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1) == QLatin1String("-") ? std::numeric_limits<qint64>::min()
                                                   : std::numeric_limits<qint64>::max();
}

FieldEdit dropTrailingUntilPort(QString text) {
    bool cut = false;
    // Unreadable or empty text counts as 0, which ends the loop. For example, "70000" loses one
    // character and becomes "7000", with the begin-port toast.
    while (number(text).value_or(0) > kMaxPort) {
        text.chop(1);
        cut = true;
    }
    return {text, cut ? L10n::Global::beginPortLimit() : QString()};
}

}  // namespace

FieldEdit startPort(const QString& text) {
    return dropTrailingUntilPort(text);
}

FieldEdit limitPort(const QString& text) {
    // Unreadable text counts as 0 here and passes unchanged, with no toast.
    if (number(text).value_or(0) > kMaxPortCount)
        return {QString::number(kMaxPortCount), L10n::Global::portNumberLimit()};
    return {text, {}};
}

FieldEdit refreshTime(const QString& text) {
    const auto value = number(text);
    // Empty or unreadable text becomes "1", with the same error toast as a value below 1.
    if (!value || *value < kMinRefreshSeconds)
        return {QString::number(kMinRefreshSeconds), L10n::Global::timeRefreshError()};
    if (*value > kMaxRefreshSeconds) return {QString::number(kMaxRefreshSeconds), L10n::Global::timeRefreshLimit()};
    return {text, {}};
}

FieldEdit limitRefresh(const QString& text) {
    const auto value = number(text);
    // Unlike refreshTime, unreadable or empty text is kept unchanged.
    if (value && *value < kMinRefreshCount)
        return {QString::number(kMinRefreshCount), L10n::Global::timeRefreshError()};
    if (value && *value > kMaxRefreshCount) return {QString::number(kMaxRefreshCount), {}};
    return {text, {}};
}

FieldEdit httpPort(const QString& text) {
    QString digits;
    // A minus sign is dropped along with every other non-digit, so "-6a5" becomes "65".
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return dropTrailingUntilPort(digits);
}

bool isDuplicateWindow(qint64 hours) {
    return hours == 2 || hours == 4 || hours == 6;
}

qint64 duplicateWindowHours(qint64 stored) {
    // Any other stored value, such as 0 or 3, is used and shown as 2.
    return isDuplicateWindow(stored) ? stored : 2;
}

std::optional<QString> proxyCredentialsError(const QString& user, const QString& password) {
    // A space is named first, whatever the other field holds.
    if (user.contains(QLatin1Char(' ')) || password.contains(QLatin1Char(' '))) {
        return QStringLiteral("Account and password must not contain spaces");
    }
    // Emptiness is checked only after spaces, so a space in one field wins over an empty other
    // field.
    if (user.isEmpty() || password.isEmpty()) return QStringLiteral("Account and password cannot be empty");
    return std::nullopt;
}

}  // namespace zantaro::shell::bounds
