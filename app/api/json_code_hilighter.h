// Colours the API guide's texts: an example request line as a white base and
// a cyan path, and a compact JSON reply re-laid out one token group per line,
// indented by nesting, with keys, digit-only values, other values and
// punctuation in their own colours, in one pass whose cost follows the
// text's length. The re-laid-out reply is the same JSON: it parses to the
// value the compact text holds. The result is a list of styled runs;
// `toHtml` turns it into the rich text the guide's text views show.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace zantaro::api {

struct HighlightRun {
    enum class Style { plain, punctuation, key, value, number, urlBase, urlPath };

    QString text;
    Style style = Style::plain;

    bool operator==(const HighlightRun&) const = default;
};

using HighlightRuns = QList<HighlightRun>;

class JsonCodeHilighter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Longer texts are shown plain, in one run.
    static constexpr qsizetype kMaxHighlightedChars = 1 << 20;

    using QObject::QObject;

    static HighlightRuns highlightJson(const QString& json);
    static HighlightRuns highlightUrl(const QString& base, const QString& path);

    static QColor color(HighlightRun::Style style);
    // Whether the style's font is the semibold one (the JSON tokens).
    static bool isSemibold(HighlightRun::Style style);
    // The runs as rich text: every character escaped, spaces kept, tabs as
    // four spaces, line breaks as <br>.
    static QString toHtml(const HighlightRuns& runs);

    Q_INVOKABLE static QString jsonHtml(const QString& json) { return toHtml(highlightJson(json)); }
    Q_INVOKABLE static QString urlHtml(const QString& base, const QString& path) {
        return toHtml(highlightUrl(base, path));
    }
};

}  // namespace zantaro::api
