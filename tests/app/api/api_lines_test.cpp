// The pure rules of the API screens: the request lines and their
// percent-encoded filters, and the guide's rows. (The port field's
// rule is the API port setting's, tested with the other field rules.)
#include "api/api_guide.h"
#include "api/api_request_lines.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>


namespace zantaro::api {
namespace {

TEST(RequestLines, FillTheAddressFormatByReplacingItsPlaceholder) {
    const auto lines = requestLines(QStringLiteral("127.0.0.1:%d"), 9000);
    EXPECT_EQ(lines.proxy, QStringLiteral("http://127.0.0.1:9000/api/proxy?num=5"));
    EXPECT_EQ(lines.base, QStringLiteral("http://127.0.0.1:9000/api/"));
    EXPECT_EQ(lines.portRange, QStringLiteral("http://127.0.0.1:9000/api/set_port_range"));
    EXPECT_EQ(lines.portStatus, QStringLiteral("http://127.0.0.1:9000/api/port_status"));
    EXPECT_EQ(lines.portCheck, QStringLiteral("http://127.0.0.1:9000/api/port_check"));
    EXPECT_EQ(lines.portFree, QStringLiteral("http://127.0.0.1:9000/api/port_free"));
    // A format is text, never a printf format: other "%" signs stay as they are.
    EXPECT_EQ(apiAddress(QStringLiteral("10.0.0.%s:%d"), 80), QStringLiteral("10.0.0.%s:80"));
}

TEST(RequestLines, EncodeEveryFilterValueSoThePastedLineWorks) {
    const QString line = withFilters(QStringLiteral("http://127.0.0.1:10101/api/proxy?num=5"),
                                     {{QStringLiteral("country"), QStringLiteral("US")},
                                      {QStringLiteral("city"), QStringLiteral("New York")},
                                      {QStringLiteral("isp"), QStringLiteral("AT&T")},
                                      {QStringLiteral("state"), QString()},
                                      {QStringLiteral("zip"), QStringLiteral("10001#2")}});
    EXPECT_EQ(line, QStringLiteral("http://127.0.0.1:10101/api/proxy?num=5&country=US&city=New%20York&isp=AT%26T"
                                   "&zip=10001%232"));
    const QUrlQuery query(QUrl(line).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("isp"), QUrl::FullyDecoded), QStringLiteral("AT&T"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("city"), QUrl::FullyDecoded), QStringLiteral("New York"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("state")));
}

TEST(Guide, HasSeventeenExamplesThatTheLocalApiAccepts) {
    const auto rows = guideExamples(60000, 20);
    ASSERT_EQ(rows.size(), 17);
    EXPECT_EQ(rows.front().title, QStringLiteral("Use a random proxy from any countries"));
    EXPECT_EQ(rows.front().line, QStringLiteral("proxy?num=5"));
    EXPECT_EQ(rows[11].line, QStringLiteral("proxy?num=5&ports=60000-US,60001-JP,60002-GB"));
    EXPECT_EQ(rows[13].title, QStringLiteral("Free all ports"));
    EXPECT_EQ(rows.back().line, QStringLiteral("port_check?ports=60001,60002&t=2"));
    for (const auto& row : rows) {
        EXPECT_FALSE(row.title.isEmpty()) << row.titleKey.toStdString();
        EXPECT_NE(row.title, row.titleKey) << "no text for " << row.titleKey.toStdString();
        // Every line is a route of the local API with a well-formed query.
        const QUrl url(QStringLiteral("http://127.0.0.1:10101/api/") + row.line);
        EXPECT_TRUE(url.isValid()) << row.line.toStdString();
    }
    // What the API takes: fewer than 2000 proxies, 1 to 1999 ports in a range,
    // and the status of every forwarded port.
    EXPECT_EQ(guideNumLimit(), QStringLiteral("<2000"));
    EXPECT_TRUE(rows[14].title.contains(QStringLiteral("1999")));
    EXPECT_EQ(rows[15].line, QStringLiteral("port_status?t=2"));
    EXPECT_TRUE(rows[15].title.contains(QStringLiteral("every forwarded port")));
}

// An example with a port outside the user's range would be refused: each
// names the ports of the range as it is.
TEST(Guide, NamesPortsOfTheUsersRange) {
    const auto rows = guideExamples(26000, 150);
    EXPECT_EQ(rows[2].title, QStringLiteral("Forward Proxies from Today List to Port 26000"));
    EXPECT_EQ(rows[2].line, QStringLiteral("proxy?port=26000&today&t=2"));
    EXPECT_EQ(rows[10].line, QStringLiteral("proxy?num=5&port=26010"));
    EXPECT_EQ(rows[11].title,
              QStringLiteral("Port 26000 uses a US proxy, port 26001 uses a Japanese proxy, and port 26002 uses a "
                             "UK proxy"));
    EXPECT_EQ(rows[11].line, QStringLiteral("proxy?num=5&ports=26000-US,26001-JP,26002-GB"));
    EXPECT_EQ(rows[12].line, QStringLiteral("port_free?ports=26000,26001,26002"));
    EXPECT_EQ(rows.back().title,
              QStringLiteral("Run to check the status of ports 26001 and 26002, returning data in JSON format (t=2)"));
    // Setting a range names a range of its own; the limit is no port.
    EXPECT_EQ(rows[14].line, QStringLiteral("set_port_range?start_port=30000&port_num=10"));
    EXPECT_TRUE(rows[14].title.contains(QStringLiteral("1999")));

    // In a range of two ports, a place past its end is its last port.
    EXPECT_EQ(guideExamples(40000, 2)[10].line, QStringLiteral("proxy?num=5&port=40001"));
}

}  // namespace
}  // namespace zantaro::api
