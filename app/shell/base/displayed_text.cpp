#include "shell/base/displayed_text.h"

#include "log_text.h"

#include <algorithm>

namespace zantaro::shell {
namespace {

// Whether the bidi algorithm lays any of `text` out right to left: its
// right-to-left letters and Arabic digits, once no bidi control is left.
bool holdsRightToLeft(const QString& text) {
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint point) {
        const QChar::Direction direction = QChar::direction(static_cast<char32_t>(point));
        return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
    });
}

}  // namespace

QString displayedOutsideText(const QString& text) {
    return displayedOutsideText(text.toStdString());
}

QString displayedOutsideText(std::string_view utf8) {
    QString shown = QString::fromStdString(platform::escapedForLog(utf8));
    if (!holdsRightToLeft(shown)) return shown;
    static constexpr char16_t FirstStrongIsolate = 0x2068;
    static constexpr char16_t PopDirectionalIsolate = 0x2069;
    return QChar(FirstStrongIsolate) + shown + QChar(PopDirectionalIsolate);
}

}  // namespace zantaro::shell
