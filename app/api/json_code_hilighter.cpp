#include "api/json_code_hilighter.h"

#include "api/json_token_scanner.h"

#include <algorithm>
#include <optional>

namespace zantaro::api {
namespace {

using Style = HighlightRun::Style;

bool isDigitsOnly(const QString& token) {
    return std::all_of(token.begin(), token.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Lays out the groups so that the text drawn is the same JSON, one token
// group a line: every bracket that opens is drawn (an array's "[" too, when
// an object follows it at once), a value waits on its key's line, and a
// comma after a closer ends the closer's line.
class JsonLayout {
public:
    explicit JsonLayout(qsizetype budget) : budget_(budget) {}

    void opening(QStringView run) {
        for (const QChar c : run) {
            // White space between tokens is the layout's own to draw.
            if (c != u'{' && c != u'[') continue;
            append({(afterKey_ ? QString() : tabs()) + c + u'\n', Style::punctuation});
            ++indentLevel_;
            afterKey_ = false;
            if (overBudget()) return;
        }
    }

    void key(const QString& token) {
        if (token.size() < 3) return;
        append({tabs(), Style::plain});
        append({token.chopped(1), Style::key});
        append({QStringLiteral(": "), Style::punctuation});
        afterKey_ = true;
    }

    void value(const QString& token) {
        // Nothing to draw: a key still waits for what follows it.
        if (token.isEmpty()) return;
        const Style style = isDigitsOnly(token) ? Style::number : Style::value;
        append({afterKey_ ? token : tabs() + token, style});
        afterKey_ = false;
    }

    void closing(const QString& token) {
        if (token.isEmpty()) return;
        if (token == u"}" || token == u"]") {
            // A closer without its opener never indents below the margin.
            indentLevel_ = std::max(indentLevel_ - 1, 0);
            append({u'\n' + tabs() + token, Style::punctuation});
        } else {
            append({token + u'\n', Style::punctuation});
        }
        afterKey_ = false;
    }

    HighlightRuns take() { return std::move(runs_); }
    // Deep nesting could make the indents outgrow the text many times over.
    bool overBudget() const { return size_ > budget_; }

private:
    void append(HighlightRun run) {
        size_ += run.text.size();
        runs_.append(std::move(run));
    }
    QString tabs() const { return QString(indentLevel_, u'\t'); }

    HighlightRuns runs_;
    qsizetype budget_;
    qsizetype size_ = 0;
    int indentLevel_ = 0;
    bool afterKey_ = false;
};

}  // namespace

HighlightRuns JsonCodeHilighter::highlightJson(const QString& json) {
    if (json.size() > kMaxHighlightedChars) return {{json, Style::value}};
    JsonTokenScanner scanner(json);
    // Past this much output the text is shown plain.
    JsonLayout layout(8 * json.size() + 4096);
    while (const auto group = scanner.next()) {
        if (group->opening) layout.opening(*group->opening);
        if (group->key) layout.key(group->key->trimmed().toString());
        if (group->value) layout.value(group->value->trimmed().toString());
        if (group->closing) layout.closing(group->closing->trimmed().toString());
        if (layout.overBudget()) return {{json, Style::value}};
    }
    return layout.take();
}

HighlightRuns JsonCodeHilighter::highlightUrl(const QString& base, const QString& path) {
    return {{base, Style::urlBase}, {path, Style::urlPath}};
}

QColor JsonCodeHilighter::color(Style style) {
    switch (style) {
        case Style::punctuation:
            return QColor::fromRgbF(1, 1, 1, 0.8f);
        case Style::key:
            return QColor::fromRgbF(0.42f, 0.68f, 0.99f, 1);
        case Style::number:
            return QColor::fromRgbF(0.96f, 0.44f, 0.12f, 1);
        case Style::urlPath:
            return QColor::fromRgbF(6 / 255.f, 249 / 255.f, 1, 1);
        case Style::plain:
        case Style::value:
        case Style::urlBase:
            break;
    }
    return QColor::fromRgbF(1, 1, 1, 1);
}

bool JsonCodeHilighter::isSemibold(Style style) {
    return style != Style::urlBase && style != Style::urlPath;
}

QString JsonCodeHilighter::toHtml(const HighlightRuns& runs) {
    QString html;
    for (const auto& run : runs) {
        if (run.text.isEmpty()) continue;
        QString text = run.text.toHtmlEscaped();
        text.replace(u'\t', QStringLiteral("    "));
        text.replace(u'\n', QStringLiteral("<br>"));
        const QColor c = color(run.style);
        html += QStringLiteral("<span style=\"color:rgba(%1,%2,%3,%4);font-weight:%5\">%6</span>")
                    .arg(c.red())
                    .arg(c.green())
                    .arg(c.blue())
                    .arg(c.alphaF(), 0, 'f', 2)
                    .arg(isSemibold(run.style) ? 600 : 400)
                    .arg(text);
    }
    // Spaces and indents keep their width; long lines still wrap.
    return html.isEmpty() ? html : QStringLiteral("<span style=\"white-space:pre-wrap\">") + html + QStringLiteral("</span>");
}

}  // namespace zantaro::api
