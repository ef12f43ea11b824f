#include "shell/settings/setting_fields.h"

#include <QRegularExpression>

#include <limits>

namespace zantaro::shell::settings {
namespace {

// A typed number past 64 bits is still a number, only a huge one: it reads
// as the largest (or smallest) value so that every limit catches it.
std::optional<qint64> number(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok) return value;
    static const QRegularExpression integer(QStringLiteral("^([+-]?)[0-9]+$"));
    const auto match = integer.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1) == QLatin1String("-") ? std::numeric_limits<qint64>::min()
                                                   : std::numeric_limits<qint64>::max();
}

QString digitsOf(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return digits;
}

// `edit` holds a number past `limit`; `within` tells a number on its side.
template <typename Within>
void applyLimit(const FieldLimit& limit, FieldEdit& edit, Within within) {
    edit.toast = limit.message ? limit.message() : QString();
    switch (limit.past) {
        case PastLimit::allowed:
            break;
        case PastLimit::becomesLimit:
            edit.text = QString::number(limit.value);
            edit.value = limit.value;
            break;
        case PastLimit::namesNothing:
            edit.value.reset();
            break;
        case PastLimit::cutTyped: {
            // One edit leaves a number within the limit, however much was
            // pasted; the toast names what the field now holds.
            const QString typed = edit.text;
            while (!within(number(edit.text).value_or(0))) edit.text.chop(1);
            edit.value = number(edit.text);
            if (!edit.toast.isEmpty()) edit.toast += QStringLiteral(" (%1 became %2)").arg(typed, edit.text);
            break;
        }
    }
}

}  // namespace

FieldEdit editField(const IntegerSetting& setting, const QString& typed) {
    const FieldRule& rule = setting.field;
    const FieldLimit& lowest = rule.lowest;
    const FieldLimit& highest = rule.highest;
    FieldEdit edit;
    edit.text = rule.digitsOnly ? digitsOf(typed) : typed;
    edit.value = number(edit.text);
    if (!edit.value) {
        if (rule.blankIsTooLow) applyLimit(lowest, edit, [](qint64) { return true; });
        return edit;
    }
    if (highest.past != PastLimit::allowed && *edit.value > highest.value) {
        applyLimit(highest, edit, [&](qint64 value) { return value <= highest.value; });
    }
    if (lowest.past != PastLimit::allowed && edit.value && *edit.value < lowest.value) {
        applyLimit(lowest, edit, [&](qint64 value) { return value >= lowest.value; });
    }
    return edit;
}

std::optional<QString> proxyCredentialsError(const QString& user, const QString& password) {
    // A space is named first, whatever the other field holds.
    if (user.contains(QLatin1Char(' ')) || password.contains(QLatin1Char(' '))) {
        return QStringLiteral("Username and password must not contain spaces");
    }
    // HTTP clients send "user:password", split at the first colon: a colon
    // may be in the password, never in the user name.
    if (user.contains(QLatin1Char(':'))) return QStringLiteral("Username must not contain a colon");
    if (user.isEmpty() || password.isEmpty()) return QStringLiteral("Username and password cannot be empty");
    return std::nullopt;
}

}  // namespace zantaro::shell::settings
