// What a screen's settings field keeps of an edit, by the field rule its
// setting declares: the text that stays, the value it names and the toast
// that says why the text changed or names nothing.
#pragma once

#include "shell/settings/setting_types.h"

#include <QString>

#include <optional>

namespace zantaro::shell::settings {

struct FieldEdit {
    QString text;                 // what the field keeps
    std::optional<qint64> value;  // the number it names within the field's limits; none: nothing to apply
    QString toast;                // the error to show, or empty
};

FieldEdit editField(const IntegerSetting& setting, const QString& typed);

// The proxy authentication's user name and password: the error message, or
// nothing when both may be saved.
std::optional<QString> proxyCredentialsError(const QString& user, const QString& password);

}  // namespace zantaro::shell::settings
