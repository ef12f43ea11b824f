// The bounds of the settings that the user edits, with the message shown when
// an edit crosses one. Each check takes the field's text after an edit and
// gives the text the field keeps and the error toast to show (empty for none).
#pragma once

#include <QString>

#include <optional>

namespace zantaro::shell::bounds {

struct FieldEdit {
    QString text;
    QString toast;
};

inline constexpr qint64 kMaxPort = 65000;
inline constexpr qint64 kMaxPortCount = 1000;
inline constexpr qint64 kMinRefreshSeconds = 1;
inline constexpr qint64 kMaxRefreshSeconds = 3000;
inline constexpr qint64 kMinRefreshCount = -1;
inline constexpr qint64 kMaxRefreshCount = 999999;

// "SETTING-START-PORT": above 65000 the last typed characters go.
FieldEdit startPort(const QString& text);
// "SETTING-LIMIT-PORT": above 1000 becomes 1000.
FieldEdit limitPort(const QString& text);
// "SETTING-REFRESH-TIME": empty, unreadable or below 1 becomes 1; above 3000 becomes 3000.
FieldEdit refreshTime(const QString& text);
// "SETTING-LIMIT-REFRESH": below -1 becomes -1; 1000000 or more becomes 999999, silently.
FieldEdit limitRefresh(const QString& text);
// "SETTING-HTTP-PORT": digits only; above 65000 the last typed characters go.
FieldEdit httpPort(const QString& text);
// "SETTING-TIME-DUPLICATE-PROXY": the offered windows, in hours.
bool isDuplicateWindow(qint64 hours);
// A stored window as it is used and shown: one of those, else 2.
qint64 duplicateWindowHours(qint64 stored);

// The proxy authentication's user name and password: the error message, or
// nothing when both may be saved.
std::optional<QString> proxyCredentialsError(const QString& user, const QString& password);

}  // namespace zantaro::shell::bounds
