// Outside text as the window shows it: the table of outside bytes every log
// answers to, written as the logs write it, and right-to-left text isolated.
#include "shell/base/displayed_text.h"
#include "app/support/qt_gtest.h"
#include "support/log_text_cases.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <string>

namespace zantaro::shell {
namespace {

QString isolated(const QString& text) {
    return QChar(0x2068) + text + QChar(0x2069);
}

// Every character of `bytes`, a byte order mark in front too (which
// QString::fromUtf8 drops).
QString decoded(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

TEST(DisplayedOutsideText, ControlsAndInvisibleCharactersShowAsTheLogsWriteThem) {
    for (const auto& c : test::logTextCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayedOutsideText(std::string_view(c.outside)), QString::fromStdString(c.written));
        if (test::isUtf8(c.outside)) {
            EXPECT_EQ(displayedOutsideText(decoded(c.outside)), QString::fromStdString(c.written));
        } else {
            // Bytes that are not UTF-8 came in as U+FFFD, which shows.
            EXPECT_TRUE(displayedOutsideText(decoded(c.outside)).contains(QChar(0xfffd)));
        }
    }
}

// Right-to-left letters and Arabic digits, in the first plane or past it,
// are laid out inside an isolate; with the override written out, "evil"
// stays "evil" and needs none.
TEST(DisplayedOutsideText, RightToLeftTextIsIsolated) {
    struct Case {
        const char* name;
        const char* outside;
        QString shown;
    };
    const Case cases[] = {
        {"Hebrew", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 1",
         isolated(QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 1"))},
        {"Arabic", "ok \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",
         isolated(QString::fromUtf8("ok \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"))},
        {"Arabic-Indic digits", "port \xd9\xa1\xd9\xa2", isolated(QString::fromUtf8("port \xd9\xa1\xd9\xa2"))},
        {"Adlam, past the first plane", "\xf0\x9e\xa4\x80", isolated(QString::fromUtf8("\xf0\x9e\xa4\x80"))},
        {"a right-to-left mark alone", "a\xe2\x80\x8f" "b", QStringLiteral("a\\u{200F}b")},
        {"an override", "\xe2\x80\xae" "evil", QStringLiteral("\\u{202E}evil")},
        {"an isolate that would close ours", "\xd7\xa9\xe2\x81\xa9x",
         isolated(QString::fromUtf8("\xd7\xa9\\u{2069}x"))},
        {"nothing", "", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayedOutsideText(QString::fromUtf8(c.outside)), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace zantaro::shell
