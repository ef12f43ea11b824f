/*
 * Cuts a text document down to a number of laid-out lines. It either drops the overflow outright
 * or puts an ellipsis at the tail, at the head or in the middle and removes characters beside it
 * one at a time until the text fits. show sets a text edit's text first and then cuts that edit's
 * document.
 */
#include "kit/base/text_truncation.h"

#include <QAbstractTextDocumentLayout>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <utility>

namespace zantaro::kit {
namespace {

const QString Ellipsis = QStringLiteral("\u2026");

int lineCount(QTextDocument& document) {
    document.documentLayout()->documentSize();  // lays the document out
    int lines = 0;
    // Sums the lines of every block; a block without a layout adds none.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.layout()) lines += block.layout()->lineCount();
    }
    return lines;
}

// The document positions where line `number` (1-based) starts and ends.
std::pair<int, int> lineSpan(QTextDocument& document, int number) {
    int seen = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (!layout) continue;
        if (seen + layout->lineCount() >= number) {
            const QTextLine line = layout->lineAt(number - seen - 1);
            const int start = block.position() + line.textStart();
            return {start, start + line.textLength()};
        }
        seen += layout->lineCount();
    }
    // Reached only when the document has fewer lines than number, which cut never asks for.
    return {0, 0};
}

int endOf(QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    return cursor.position();
}

void removeRange(QTextDocument& document, int from, int to) {
    if (to <= from) return;
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

}  // namespace

void TextTruncation::cut(QTextDocument& document, int maxLines, Mode mode) {
    // A limit of 0 or less, or a text that already fits, is left as it is; the last kept line's
    // span is taken before any edit.
    if (maxLines <= 0 || lineCount(document) <= maxLines) return;
    const auto [lastStart, lastEnd] = lineSpan(document, maxLines);
    // None and Tail drop everything after the last kept line; Head and Middle keep it so the
    // ellipsis can stand inside it.
    if (mode == Mode::None || mode == Mode::Tail) removeRange(document, lastEnd, endOf(document));
    if (mode == Mode::None) {
        // A break that ends the kept text would still start a line.
        while (lineCount(document) > maxLines && endOf(document) > lastStart) {
            removeRange(document, endOf(document) - 1, endOf(document));
        }
        return;
    }
    // Tail puts the ellipsis at the end of the last kept line and Head at its start. Middle puts
    // it halfway from that start to the end of the text, so a start of 40 and an end of 100 give
    // 70.
    int at = mode == Mode::Tail   ? lastEnd
             : mode == Mode::Head ? lastStart
                                  : lastStart + (endOf(document) - lastStart) / 2;
    {
        QTextCursor cursor(&document);
        cursor.setPosition(at);
        cursor.insertText(Ellipsis);
    }
    // The ellipsis stands for more text, one character at a time, until the
    // last kept line holds it: before it at the tail, after it at the head,
    // both ways in turn in the middle.
    bool takeBefore = mode == Mode::Tail;
    while (lineCount(document) > maxLines) {
        const bool canTakeBefore = at > lastStart;
        // Ellipsis.size() is one UTF-16 unit, so the first character after the ellipsis sits at at
        // + 1.
        const bool canTakeAfter = at + Ellipsis.size() < endOf(document);
        // With nothing left on either side the ellipsis alone still overflows, and the cut stops
        // there.
        if (!canTakeBefore && !canTakeAfter) return;
        // Takes a character before the ellipsis when that side's turn has come, or when nothing
        // after it remains.
        if ((takeBefore && canTakeBefore) || !canTakeAfter) {
            removeRange(document, at - 1, at);
            --at;
        } else {
            removeRange(document, at + Ellipsis.size(), at + Ellipsis.size() + 1);
        }
        // Middle switches sides after each removal, beginning with the text after the ellipsis
        // because takeBefore starts false.
        if (mode == Mode::Middle) takeBefore = !takeBefore;
    }
}

void TextTruncation::show(QObject* textEdit, const QString& text, int maxLines, int elideMode) const {
    if (!textEdit) return;
    // The text is set first so that the cut works on the document that now holds it.
    textEdit->setProperty("text", text);
    // A limit of 0 or less shows the whole text.
    if (maxLines <= 0) return;
    auto* quickDocument = textEdit->property("textDocument").value<QQuickTextDocument*>();
    if (!quickDocument || !quickDocument->textDocument()) return;
    // elideMode is cast straight to Mode, so callers pass Mode's numeric values.
    cut(*quickDocument->textDocument(), maxLines, static_cast<Mode>(elideMode));
}

}  // namespace zantaro::kit
