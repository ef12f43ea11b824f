// Splits a JSON text into the highlighter's token groups in one linear pass.
// Each group is what one match of this pattern would give, scanned left to
// right as a regular-expression engine's global match does:
//     ([\s{\[]*)("[^"]*":)?("[^"]*"|[\w.+-]*)?([,\]}]?)
// an opening run (white space and every bracket that opens), a key with its
// colon, a value, and one closer. Followed by hand, the pattern costs one
// pass whatever the text (an engine may backtrack on texts such as 50,000
// quotes).
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zantaro::api {

struct JsonTokenGroup {
    // A group that takes no part in the match is absent; one that matches
    // nothing is present and empty.
    std::optional<QStringView> opening;
    std::optional<QStringView> key;
    std::optional<QStringView> value;
    std::optional<QStringView> closing;
};

class JsonTokenScanner {
public:
    explicit JsonTokenScanner(QStringView text) : text_(text) {}

    // The next group, or nothing once the text is used up.
    std::optional<JsonTokenGroup> next();

private:
    // The key that starts at `at` (a quoted text without a quote inside,
    // then ":"), as its length.
    std::optional<qsizetype> keyLength(qsizetype at);
    // The quoted value that starts at `at`, as its length.
    std::optional<qsizetype> quotedLength(qsizetype at);
    // The first position at or after `from` where `found` holds; the answers
    // are cached so that the whole scan reads each character a bounded number
    // of times.
    qsizetype nextQuote(qsizetype from);
    qsizetype wordRunEnd(qsizetype from) const;

    QStringView text_;
    qsizetype at_ = 0;
    bool lastWasEmpty_ = false;
    bool done_ = false;
    qsizetype quote_ = -1;
};

}  // namespace zantaro::api
