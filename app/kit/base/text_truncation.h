// Rich text kept within a number of lines: the lines past the limit go and
// the last kept line shows an ellipsis where the text was cut (at its end, at
// its start, or in its middle), or no ellipsis when the mode is none. The cut
// is made in the document the view lays out, so it falls where the view
// wraps, with the view's own font and width.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QTextDocument;

namespace zantaro::kit {

class TextTruncation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // As Text.elide names them: ElideLeft cuts the head, ElideMiddle the
    // middle, ElideRight the tail, ElideNone only drops the extra lines.
    enum class Mode { Head = Qt::ElideLeft, Tail = Qt::ElideRight, Middle = Qt::ElideMiddle, None = Qt::ElideNone };

    explicit TextTruncation(QObject* parent = nullptr) : QObject(parent) {}

    // Cuts the laid-out `document` to `maxLines` lines; one that fits (or a
    // limit of 0) stays as it is.
    static void cut(QTextDocument& document, int maxLines, Mode mode);

    // Shows `text` in `textEdit` (a TextEdit), cut to `maxLines` lines. The
    // text goes in from C++, so a caller's binding on it stays in place.
    Q_INVOKABLE void show(QObject* textEdit, const QString& text, int maxLines, int elideMode) const;
};

}  // namespace zantaro::kit
