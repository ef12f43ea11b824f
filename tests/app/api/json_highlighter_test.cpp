// The JSON highlighter as a table of texts and the runs they give: the
// layout (one token group per line, tab indents) and the colour of each run.
#include "api/json_code_hilighter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace zantaro::api {
namespace {

using Style = HighlightRun::Style;

// The runs' texts joined, and a compact form of their styles: "p" for
// punctuation, "k" key, "v" value, "n" number, "-" plain; empty runs are
// left out so that the table shows only what is drawn.
struct Drawn {
    QString text;
    std::string styles;
};

Drawn draw(const HighlightRuns& runs) {
    Drawn drawn;
    for (const auto& run : runs) {
        if (run.text.isEmpty()) continue;
        drawn.text += run.text;
        switch (run.style) {
            case Style::punctuation: drawn.styles += 'p'; break;
            case Style::key: drawn.styles += 'k'; break;
            case Style::value: drawn.styles += 'v'; break;
            case Style::number: drawn.styles += 'n'; break;
            default: drawn.styles += '-'; break;
        }
    }
    return drawn;
}

struct Case {
    const char* name;
    const char* json;
    const char* text;
    const char* styles;
};

const Case kCases[] = {
    {"empty", "", "", ""},
    {"empty object: an empty value on its own indented line", "{}", "{\n\t\n}", "pnp"},
    {"keys, a number and a string", R"({"a":1,"b":"x"})", "{\n\t\"a\": 1,\n\t\"b\": \"x\"\n}", "p-kpnp-kpvp"},
    {"nested: an opening run reports only its last bracket", R"([{"a":[1,2]}])",
     "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\t\n}\n]", "p-kppnpnpnpp"},
    {"numbers: digits only, leading zeros too, are numbers; a sign, point or exponent is a value",
     R"({"a":007,"b":-1,"c":1.5,"d":2e3})", "{\n\t\"a\": 007,\n\t\"b\": -1,\n\t\"c\": 1.5,\n\t\"d\": 2e3\n}",
     "p-kpnp-kpvp-kpvp-kpvp"},
    {"literals are values", R"({"t":true,"f":false,"n":null})",
     "{\n\t\"t\": true,\n\t\"f\": false,\n\t\"n\": null\n}", "p-kpvp-kpvp-kpvp"},
    {"unmatched closers never indent below the margin", "}]}", "\n}\n]\n}", "ppp"},
};

class Highlighter : public ::testing::TestWithParam<Case> {};

TEST_P(Highlighter, LaysOutAndColoursTheTokens) {
    const Case& c = GetParam();
    const Drawn drawn = draw(JsonCodeHilighter::highlightJson(QString::fromUtf8(c.json)));
    EXPECT_EQ(drawn.text.toStdString(), c.text) << c.name;
    EXPECT_EQ(drawn.styles, c.styles) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Highlighter, ::testing::ValuesIn(kCases));

// The pattern the scanner follows, as an engine runs it: the oracle for
// short texts, where its backtracking costs nothing.
HighlightRuns highlightByPattern(const QString& json) {
    static const QRegularExpression pattern(QStringLiteral(R"((?m)([\s\t{\[]){0,}(".*?":)?("[^"]*"|[\w.+-]*)?([,\]}]?))"));
    HighlightRuns runs;
    int indent = 0;
    bool afterKey = false;
    auto tabs = [&] { return QString(indent, u'\t'); };
    auto matches = pattern.globalMatch(json);
    while (matches.hasNext()) {
        const auto match = matches.next();
        auto group = [&](int n) -> std::optional<QString> {
            if (match.capturedStart(n) < 0) return std::nullopt;
            return match.captured(n).trimmed();
        };
        if (auto t = group(1)) {
            runs.append({*t + u'\n', Style::punctuation});
            if (*t == u"{" || *t == u"[") ++indent;
            afterKey = false;
        }
        if (auto t = group(2); t && t->size() >= 3) {
            runs.append({tabs(), Style::plain});
            runs.append({t->chopped(1), Style::key});
            runs.append({QStringLiteral(": "), Style::punctuation});
            afterKey = true;
        }
        if (auto t = group(3)) {
            const bool digits = std::all_of(t->begin(), t->end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            runs.append({afterKey ? *t : tabs() + *t, digits ? Style::number : Style::value});
            afterKey = false;
        }
        if (auto t = group(4)) {
            if (*t == u"}" || *t == u"]") {
                indent = std::max(indent - 1, 0);
                runs.append({u'\n' + tabs() + *t, Style::punctuation});
            } else if (!t->isEmpty()) {
                runs.append({*t + u'\n', Style::punctuation});
            }
            afterKey = false;
        }
    }
    return runs;
}

TEST(HighlighterScan, DrawsWhatThePatternDrawsOnAnyShortText) {
    // Texts built from the characters the pattern tells apart, so that every
    // branch meets every neighbour: quotes without partners, keys over line
    // breaks, words, brackets, stray characters and a letter beyond 16 bits.
    QStringList alphabet;
    for (const char16_t* piece : {u"\"", u":", u"{", u"[", u"}", u"]", u",", u" ", u"\t", u"\n", u"\r", u"a", u"7",
                                  u".", u"-", u"!", u"\u00e9"})
        alphabet << QString::fromUtf16(piece);
    alphabet << QString::fromUcs4(U"\U0001D400");
    std::mt19937 random(49);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[static_cast<int>(random() % alphabet.size())];
        const Drawn expected = draw(highlightByPattern(text));
        const Drawn drawn = draw(JsonCodeHilighter::highlightJson(text));
        ASSERT_EQ(drawn.text.toStdString(), expected.text.toStdString()) << text.toStdString();
        ASSERT_EQ(drawn.styles, expected.styles) << text.toStdString();
    }
}

TEST(HighlighterScan, LongRunsThatMakeThePatternBacktrackAreLaidOutInOnePass) {
    // 50,000 quotes: 25,000 empty strings, one after the other.
    const Drawn quotes = draw(JsonCodeHilighter::highlightJson(QString(50'000, u'"')));
    EXPECT_EQ(quotes.text, QString(50'000, u'"'));
    EXPECT_EQ(quotes.styles, std::string(25'000, 'v'));
    // 50,000 "{": one opening run reports its last bracket; the engine gave up
    // on this text and drew nothing.
    const Drawn braces = draw(JsonCodeHilighter::highlightJson(QString(50'000, u'{')));
    EXPECT_EQ(braces.text.toStdString(), "{\n\t\t");
}

TEST(HighlighterScan, TextWhoseIndentsWouldOutgrowItIsShownPlain) {
    // Each "{" indents, each ":" draws an empty value at that indent: laid
    // out it would be quadratic in the text.
    const QString deep = QStringLiteral("{:").repeated(30'000);
    const HighlightRuns runs = JsonCodeHilighter::highlightJson(deep);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.front().text, deep);
    // A shallow text of the same length is still highlighted.
    const QString flat = QStringLiteral("{\"a\":1}").repeated(6'000);
    EXPECT_GT(JsonCodeHilighter::highlightJson(flat).size(), 6'000);
}

TEST(HighlighterColours, AreTheGuidesPalette) {
    EXPECT_EQ(JsonCodeHilighter::color(Style::punctuation), QColor::fromRgbF(1, 1, 1, 0.8f));
    EXPECT_EQ(JsonCodeHilighter::color(Style::key), QColor::fromRgbF(0.42f, 0.68f, 0.99f));
    EXPECT_EQ(JsonCodeHilighter::color(Style::number), QColor::fromRgbF(0.96f, 0.44f, 0.12f));
    EXPECT_EQ(JsonCodeHilighter::color(Style::value), QColor(Qt::white));
    EXPECT_EQ(JsonCodeHilighter::color(Style::urlPath), QColor::fromRgbF(6 / 255.f, 249 / 255.f, 1));
}

TEST(HighlightUrl, IsAWhiteBaseThenACyanPath) {
    const auto runs = JsonCodeHilighter::highlightUrl(QStringLiteral("http://127.0.0.1:10101/api/"),
                                                      QStringLiteral("proxy?num=5"));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0], (HighlightRun{QStringLiteral("http://127.0.0.1:10101/api/"), Style::urlBase}));
    EXPECT_EQ(runs[1], (HighlightRun{QStringLiteral("proxy?num=5"), Style::urlPath}));
    EXPECT_FALSE(JsonCodeHilighter::isSemibold(Style::urlPath));
    // An empty side draws nothing.
    EXPECT_EQ(draw(JsonCodeHilighter::highlightUrl({}, QStringLiteral("p"))).text, QStringLiteral("p"));
    EXPECT_EQ(draw(JsonCodeHilighter::highlightUrl(QStringLiteral("b"), {})).text, QStringLiteral("b"));
}

TEST(HighlightHtml, EscapesTheTextAndKeepsTheLayout) {
    const QString html = JsonCodeHilighter::jsonHtml(QStringLiteral(R"({"<b>":"a&b"})"));
    EXPECT_TRUE(html.contains(QStringLiteral("&quot;&lt;b&gt;&quot;"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("a&amp;b")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<br></span>")));
    EXPECT_TRUE(html.contains(QStringLiteral(">    </span>")));  // the indent
    EXPECT_TRUE(html.contains(QStringLiteral("white-space:pre-wrap")));
    EXPECT_TRUE(JsonCodeHilighter::jsonHtml({}).isEmpty());
}

}  // namespace
}  // namespace zantaro::api
