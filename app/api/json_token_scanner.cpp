#include "api/json_token_scanner.h"

#include <QChar>

namespace zantaro::api {
namespace {

// "\s" and "\w" as the engine reads them without Unicode properties: ASCII.
bool isOpening(QChar c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'{' || c == u'[';
}

bool isClosing(QChar c) {
    return c == u',' || c == u']' || c == u'}';
}

// How many UTF-16 units the character at `at` takes.
qsizetype characterLength(QStringView text, qsizetype at) {
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

bool isWordPart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'.' || c == u'+' || c == u'-';
}

}  // namespace

qsizetype JsonTokenScanner::nextQuote(qsizetype from) {
    if (quote_ < from) {
        quote_ = from;
        while (quote_ < text_.size() && text_[quote_] != u'"') ++quote_;
    }
    return quote_;
}

qsizetype JsonTokenScanner::wordRunEnd(qsizetype from) const {
    while (from < text_.size() && isWordPart(text_[from])) ++from;
    return from;
}

std::optional<qsizetype> JsonTokenScanner::keyLength(qsizetype at) {
    if (at >= text_.size() || text_[at] != u'"') return std::nullopt;
    // A key ends at the first quote after its opening one: a quoted value
    // that holds a colon (":60001") is never read as a key reaching into
    // the next value.
    const qsizetype close = nextQuote(at + 1);
    if (close + 1 >= text_.size() || text_[close + 1] != u':') return std::nullopt;
    return close + 2 - at;
}

std::optional<qsizetype> JsonTokenScanner::quotedLength(qsizetype at) {
    if (at >= text_.size() || text_[at] != u'"') return std::nullopt;
    const qsizetype close = nextQuote(at + 1);
    if (close >= text_.size()) return std::nullopt;
    return close + 1 - at;
}

std::optional<JsonTokenGroup> JsonTokenScanner::next() {
    if (done_) return std::nullopt;
    if (lastWasEmpty_) {
        // After an empty match the search moves on by one character: no
        // longer match can start where an empty one did.
        if (at_ >= text_.size()) {
            done_ = true;
            return std::nullopt;
        }
        at_ += characterLength(text_, at_);
    }
    const qsizetype start = at_;
    JsonTokenGroup group;

    qsizetype pos = start;
    while (pos < text_.size() && isOpening(text_[pos])) ++pos;
    if (pos > start) group.opening = text_.sliced(start, pos - start);

    if (const auto length = keyLength(pos)) {
        group.key = text_.sliced(pos, *length);
        pos += *length;
    }

    if (const auto length = quotedLength(pos)) {
        group.value = text_.sliced(pos, *length);
        pos += *length;
    } else {
        const qsizetype end = wordRunEnd(pos);
        group.value = text_.sliced(pos, end - pos);
        pos = end;
    }

    if (pos < text_.size() && isClosing(text_[pos])) {
        group.closing = text_.sliced(pos, 1);
        ++pos;
    } else {
        group.closing = text_.sliced(pos, 0);
    }

    lastWasEmpty_ = pos == start;
    at_ = pos;
    return group;
}

}  // namespace zantaro::api
