// Every Text of the application's screens shows its string as plain text:
// strings that come from the service, the history log or another process
// must never be read as markup. Qt's default (AutoText) guesses markup from
// the string itself, so each Text says PlainText; this reads the QML sources
// and names the Text blocks that do not.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The Text blocks in one QML source whose own properties (not their
// children's) leave the text format to Qt's guess, as "file:line".
QStringList textsWithoutPlainFormat(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {path + QStringLiteral(": unreadable")};
    const QString source = QString::fromUtf8(file.readAll());
    static const QRegularExpression opening(QStringLiteral(R"(\bText\s*\{)"));
    QStringList found;
    auto matches = opening.globalMatch(source);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const qsizetype lineStart = source.lastIndexOf(u'\n', match.capturedStart()) + 1;
        if (source.mid(lineStart, match.capturedStart() - lineStart).trimmed().startsWith(u"//")) continue;
        int depth = 0;
        QString ownProperties;
        for (qsizetype i = match.capturedEnd() - 1; i < source.size(); ++i) {
            const QChar c = source[i];
            if (c == u'{') ++depth;
            if (c == u'}' && --depth == 0) break;
            if (depth == 1 && c != u'{') ownProperties += c;
        }
        static const QRegularExpression plain(QStringLiteral(R"(\btextFormat\s*:\s*Text\.PlainText\b)"));
        if (!plain.match(ownProperties).hasMatch())
            found << QStringLiteral("%1:%2").arg(path).arg(source.left(match.capturedStart()).count(u'\n') + 1);
    }
    return found;
}

TEST(ScreensText, EveryTextShowsItsStringAsPlainText) {
    QStringList offenders;
    int texts = 0;
    QDirIterator files(QStringLiteral(ZANTARO_APP_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        offenders += textsWithoutPlainFormat(path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) texts += QString::fromUtf8(file.readAll()).count(QStringLiteral("Text {"));
    }
    EXPECT_GT(texts, 50) << "the screens' sources were not found under " << ZANTARO_APP_SOURCE_DIR;
    EXPECT_TRUE(offenders.isEmpty()) << "Text without textFormat: Text.PlainText:\n"
                                     << offenders.join(u'\n').toStdString();
}

}  // namespace
