// The JSON highlighter as a table of texts and the runs they give: the
// layout (one token group per line, tab indents) and the colour of each run;
// and the guide's sample replies, each drawn as JSON that parses.
#include "api/json_code_hilighter.h"

#include "api/api_guide.h"
#include "service/models/history_models.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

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
    {"empty object", "{}", "{\n\n}", "pp"},
    {"keys, a number and a string", R"({"a":1,"b":"x"})", "{\n\t\"a\": 1,\n\t\"b\": \"x\"\n}", "p-kpnp-kpvp"},
    {"nested: every bracket of an opening run is drawn", R"([{"a":[1,2]}])",
     "[\n\t{\n\t\t\"a\": [\n\t\t\t1,\n\t\t\t2\n\t\t]\n\t}\n]", "pp-kppnpnppp"},
    {"objects in an array: a comma ends its closer's line", R"({"d":[{"a":1},{"a":2}]})",
     "{\n\t\"d\": [\n\t\t{\n\t\t\t\"a\": 1\n\t\t},\n\t\t{\n\t\t\t\"a\": 2\n\t\t}\n\t]\n}",
     "p-kppp-kpnppp-kpnppp"},
    {"a value holding a colon is no key", R"({"a":[":1",":2"]})",
     "{\n\t\"a\": [\n\t\t\":1\",\n\t\t\":2\"\n\t]\n}", "p-kppvpvpp"},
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

// The pattern the scanner follows, as an engine runs it, with the layout's
// rules: the oracle for short texts, where its backtracking costs nothing.
HighlightRuns highlightByPattern(const QString& json) {
    static const QRegularExpression pattern(QStringLiteral(R"((?m)([\s{\[]*)("[^"]*":)?("[^"]*"|[\w.+-]*)?([,\]}]?))"));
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
            for (const QChar c : *t) {
                if (c != u'{' && c != u'[') continue;
                runs.append({(afterKey ? QString() : tabs()) + c + u'\n', Style::punctuation});
                ++indent;
                afterKey = false;
            }
        }
        if (auto t = group(2); t && t->size() >= 3) {
            runs.append({tabs(), Style::plain});
            runs.append({t->chopped(1), Style::key});
            runs.append({QStringLiteral(": "), Style::punctuation});
            afterKey = true;
        }
        if (auto t = group(3); t && !t->isEmpty()) {
            const bool digits = std::all_of(t->begin(), t->end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            runs.append({afterKey ? *t : tabs() + *t, digits ? Style::number : Style::value});
            afterKey = false;
        }
        if (auto t = group(4); t && !t->isEmpty()) {
            if (*t == u"}" || *t == u"]") {
                indent = std::max(indent - 1, 0);
                runs.append({u'\n' + tabs() + *t, Style::punctuation});
            } else {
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
    // 50,000 "{": one opening run whose indents would grow with the square
    // of its length is shown plain, once they outgrow the text.
    const QString braces(50'000, u'{');
    const HighlightRuns braceRuns = JsonCodeHilighter::highlightJson(braces);
    ASSERT_EQ(braceRuns.size(), 1);
    EXPECT_EQ(braceRuns.front().text, braces);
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

// The guide's sample replies as the response panel shows them to a user of
// another range and address: the JSON drawn is the reply's JSON, neither
// form names a port of the default range, and each address is written as
// the local API writes it at the user's format: a list forward's endpoint
// with its host ("127.0.0.1:26000"), a forward's address in port_status as
// the core was handed the format (":26000" on loopback).
TEST(GuideSamples, EveryJsonSampleIsDrawnAsJsonThatParses) {
    QFile file(QStringLiteral(ZANTARO_API_RESPONSE_DOC));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ZANTARO_API_RESPONSE_DOC;
    const QByteArray bytes = file.readAll();
    const auto pages = models::decodeApiResponseDoc(std::string_view(bytes.constData(), bytes.size()));
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_FALSE(pages->empty());
    const QRegularExpression defaultRangePort(QStringLiteral("\\b600\\d\\d\\b"));
    struct Case {
        QString format;
        QString endpoint;  // as "/api/proxy" writes a port, "%d" for it
        QString address;   // as "/api/port_status" writes it
        QString otherHost;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1:%d"), QStringLiteral("127.0.0.1:%d"), QStringLiteral(":%d"),
         QStringLiteral("192.168.1.5")},
        {QStringLiteral("192.168.1.5:%d"), QStringLiteral("192.168.1.5:%d"), QStringLiteral("192.168.1.5:%d"),
         QStringLiteral("127.0.0.1")},
    };
    // An address as a reply writes it, its port one of the user's range.
    const auto written = [](const QString& form) {
        const auto at = form.indexOf(QLatin1String("%d"));
        return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(form.left(at)) +
                                  QStringLiteral("26\\d\\d\\d") + QRegularExpression::escape(form.mid(at + 2)) +
                                  QStringLiteral("$"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        size_t endpoints = 0;
        size_t addresses = 0;
        for (const auto& page : *pages) {
            SCOPED_TRACE(page.title.value_or("(no title)"));
            ASSERT_TRUE(page.content && page.content->json && page.content->text);
            const QString json = guideSample(QString::fromStdString(*page.content->json), 26000, 150, c.format);
            const QString text = guideSample(QString::fromStdString(*page.content->text), 26000, 150, c.format);
            const std::string drawn = draw(JsonCodeHilighter::highlightJson(json)).text.toStdString();
            const auto shown = nlohmann::json::parse(drawn, nullptr, false);
            ASSERT_FALSE(shown.is_discarded()) << drawn;
            const auto reply = nlohmann::json::parse(json.toStdString());
            EXPECT_EQ(shown, reply);
            EXPECT_FALSE(json.contains(defaultRangePort)) << json.toStdString();
            EXPECT_FALSE(text.contains(defaultRangePort)) << text.toStdString();
            EXPECT_FALSE(json.contains(c.otherHost) || text.contains(c.otherHost)) << text.toStdString();
            const auto lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (page.title == "200") {
                for (const auto& entry : reply["data"]) {
                    EXPECT_TRUE(written(c.endpoint).match(QString::fromStdString(entry)).hasMatch()) << entry;
                    ++endpoints;
                }
                for (const QString& line : lines) EXPECT_TRUE(written(c.endpoint).match(line).hasMatch()) << line.toStdString();
            } else if (page.title == "200 port_status") {
                for (const auto& entry : reply["data"]) {
                    const auto address = QString::fromStdString(entry["address"]);
                    EXPECT_TRUE(written(c.address).match(address).hasMatch()) << address.toStdString();
                    ++addresses;
                }
                for (const QString& line : lines) {
                    const QString address = line.section(QLatin1Char(' '), 0, 0);
                    EXPECT_TRUE(written(c.address).match(address).hasMatch()) << line.toStdString();
                }
            }
        }
        EXPECT_GT(endpoints, 0u) << "no sample names an endpoint of the user's";
        EXPECT_GT(addresses, 0u) << "no sample names a forward's address";
    }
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
