// The request history read from a log file in a temporary folder, in UTC:
// missing, empty and CRLF logs, a bad line among good ones, the time format,
// missing fields shown as missing, outside text written out, each column's
// sort both ways with stable ties, the bounds of selectRow, and the detail's
// own sorts.
#include "app/api/history_fixture.h"

#include "api/api_strings.h"
#include "app/support/qt_gtest.h"
#include "support/log_text_cases.h"

#include <nlohmann/json.hpp>


namespace zantaro::api {
namespace {

using testing::HistoryTest;
const QString kMissing = ApiStrings::missing();

QByteArray line(const char* url, const char* method, int status, int64_t timeMs, const char* proxies = "null") {
    return QStringLiteral(R"({"request_time":%1,"request":{"url":"%2","method":"%3"},)"
                          R"("response":{"status_code":%4,"content_type":"text/plain","body":"x"},)"
                          R"("source":"manual","proxies":%5})")
        .arg(timeMs)
        .arg(QString::fromLatin1(url), QString::fromLatin1(method))
        .arg(status)
        .arg(QString::fromLatin1(proxies))
        .toUtf8();
}

const char* kTwoProxies =
    R"([{"region":"Texas","city":"Austin","publicIp":"203.0.113.9","proxyId":"p-2","id":"i-2","ip":"10.0.0.2"},)"
    R"({"region":"New York","city":"amsterdam","proxyId":"p-1"}])";

TEST_F(HistoryTest, AMissingOrEmptyLogShowsNoRows) {
    auto missing = open();
    EXPECT_EQ(missing->rowCount(), 0);
    EXPECT_FALSE(missing->item(0).isValid());
    writeLog({});
    auto empty = open();
    EXPECT_EQ(empty->rowCount(), 0);
}

TEST_F(HistoryTest, CrlfLinesAndABadLineAmongGoodOnes) {
    writeLog(line("/api/proxy?num=1", "GET", 200, 0) + "\r\n" + "{\"request_time\":" + "\r\n" +
             line("/api/port_status", "GET", 200, 0) + "\r\n\r\n" + "not json\n" +
             line("/api/port_free?ports=all", "POST", 406, 0) + "\n");
    auto model = open();
    EXPECT_EQ(column(*model, "url"),
              (QStringList{"/api/proxy?num=1", "/api/port_status", "/api/port_free?ports=all"}));
}

TEST_F(HistoryTest, TimesAreLocalToTheMinuteAndMissingFieldsShowAsMissing) {
    writeLog(line("/a", "GET", 200, 2 * 60 * 1000 - 1) + "\n" + line("/b", "get", 404, 1'765'700'000'000, kTwoProxies) +
             "\n" + R"({"source":"manual"})" + "\n");
    auto model = open();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(column(*model, "requestTime"), (QStringList{"1970-01-01 00:01", "2025-12-14 08:13", kMissing}));
    const QVariantMap bare = model->item(2).toMap();
    for (const char* key : {"method", "url", "state", "proxies", "requestTime"})
        EXPECT_EQ(bare.value(QString::fromLatin1(key)).toString(), kMissing) << key;
    EXPECT_FALSE(bare.value(QStringLiteral("isOk")).toBool());
    EXPECT_FALSE(bare.value(QStringLiteral("isGet")).toBool());
    EXPECT_FALSE(bare.value(QStringLiteral("hasProxies")).toBool());
    EXPECT_TRUE(model->item(0).toMap().value(QStringLiteral("isGet")).toBool());
    EXPECT_FALSE(model->item(1).toMap().value(QStringLiteral("isGet")).toBool());  // "get" is not GET
    EXPECT_EQ(column(*model, "proxies"), (QStringList{kMissing, "2", kMissing}));
}

struct SortCase {
    const char* column;
    QStringList up;    // urls in ascending order
    QStringList down;  // urls in descending order
};

class HistorySort : public HistoryTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(HistorySort, EachColumnSortsBothWaysKeepingTiesInLogOrderThenGoesBack) {
    const char* one = R"([{"city":"A"}])";
    writeLog(line("/c", "POST", 406, 3'000'000, one) + "\n" + line("/a", "GET", 200, 1'000'000, kTwoProxies) + "\n" +
             line("/b", "GET", 200, 2'000'000) + "\n" + R"({"request":{"url":"/d"}})" + "\n" +
             line("/a", "DELETE", 500, 1'000'000, one) + "\n");
    auto model = open();
    const QStringList logOrder{"/c", "/a", "/b", "/d", "/a"};
    ASSERT_EQ(column(*model, "url"), logOrder);
    const SortCase& c = GetParam();
    const QString name = QString::fromLatin1(c.column);
    model->onTapSort(name);
    EXPECT_EQ(column(*model, "url"), c.up) << c.column;
    model->onTapSort(name);
    EXPECT_EQ(column(*model, "url"), c.down) << c.column;
    model->onTapSort(name);
    EXPECT_EQ(column(*model, "url"), logOrder) << c.column;
    EXPECT_EQ(model->sortIndex(), name);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, HistorySort,
    ::testing::Values(
        // A missing key sorts as the empty text, or 0.
        SortCase{"requestTime", {"/d", "/a", "/a", "/b", "/c"}, {"/c", "/b", "/a", "/a", "/d"}},
        SortCase{"method", {"/d", "/a", "/a", "/b", "/c"}, {"/c", "/a", "/b", "/a", "/d"}},
        SortCase{"url", {"/a", "/a", "/b", "/c", "/d"}, {"/d", "/c", "/b", "/a", "/a"}},
        SortCase{"state", {"/d", "/a", "/b", "/c", "/a"}, {"/a", "/c", "/a", "/b", "/d"}},
        SortCase{"proxies", {"/b", "/d", "/c", "/a", "/a"}, {"/a", "/c", "/a", "/b", "/d"}}));

// The log is read again ("Clear", then the requests that came since): the
// rows show in the order the user chose, and the header keeps its column and
// direction; with no direction chosen they show in log order.
TEST_F(HistoryTest, AReloadKeepsTheChosenSort) {
    writeLog(line("/b", "GET", 200, 0) + "\n" + line("/d", "GET", 200, 0) + "\n");
    auto model = open();
    const QString url = QStringLiteral("url");
    model->onTapSort(url);
    model->onTapSort(url);
    ASSERT_EQ(column(*model, "url"), (QStringList{"/d", "/b"}));

    writeLog(line("/a", "GET", 200, 0) + "\n" + line("/e", "POST", 406, 0) + "\n" + line("/c", "GET", 200, 0) + "\n");
    int loads = 0;
    QObject::connect(model.get(), &ApiHistoryViewModel::loaded, [&] { ++loads; });
    model->loadHistory();
    ASSERT_TRUE(test::waitUntil([&] { return loads == 1; }));
    EXPECT_EQ(column(*model, "url"), (QStringList{"/e", "/c", "/a"}));
    EXPECT_EQ(model->sortState(), kit::SortState::Down);
    EXPECT_EQ(model->sortColumn(), QVariant(url));
    EXPECT_EQ(model->sortIndex(), url);

    model->onTapSort(url);
    model->loadHistory();
    ASSERT_TRUE(test::waitUntil([&] { return loads == 2; }));
    EXPECT_EQ(column(*model, "url"), (QStringList{"/a", "/e", "/c"}));
}

TEST_F(HistoryTest, TheActionColumnSortsNothing) {
    writeLog(line("/b", "GET", 200, 0) + "\n" + line("/a", "GET", 200, 0) + "\n");
    auto model = open();
    model->onTapSort(QStringLiteral("action"));
    EXPECT_EQ(column(*model, "url"), (QStringList{"/b", "/a"}));
    EXPECT_TRUE(model->header().back().isHidenSort);
}

TEST_F(HistoryTest, SelectRowOpensOnlyARowWithProxies) {
    writeLog(line("/none", "GET", 200, 0) + "\n" + line("/empty", "GET", 200, 0, "[]") + "\n" +
             line("/two", "GET", 200, 0, kTwoProxies) + "\n");
    auto model = open();
    int shown = 0;
    QObject::connect(model.get(), &ApiHistoryViewModel::isShowDetailChanged, [&] { ++shown; });
    for (int index : {-1, 0, 1, 3, 1000}) model->selectRow(index);
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(model->isShowDetail());
    EXPECT_EQ(model->detail(), nullptr);

    model->selectRow(2);
    ASSERT_TRUE(model->isShowDetail());
    ASSERT_NE(model->detail(), nullptr);
    EXPECT_EQ(model->detail()->rowCount(), 2);
    model->setIsShowDetail(false);
    EXPECT_EQ(column(*model, "url"), (QStringList{"/none", "/empty", "/two"}));  // rows stay as they were
}

TEST_F(HistoryTest, TheDetailSortsAsTextAndNeverMakesUpAPublicIp) {
    const char* proxies =
        R"([{"region":"B","city":"Zurich","publicIp":"9.8.7.6","proxyId":"p-1"},)"
        R"({"region":"A","city":"amsterdam","publicIp":"10.0.0.5","id":"i-2"},)"
        R"({"region":"C","city":"Zurich","proxyId":"p-3"}])";
    writeLog(line("/p", "GET", 200, 0, proxies) + "\n");
    auto model = open();
    model->selectRow(0);
    ApiHistoryDetailViewModel* detail = model->detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(column(*detail, "publicIp"), (QStringList{"9.8.7.6", "10.0.0.5", kMissing}));
    // The second has only the record's id: its proxy id is missing.
    EXPECT_EQ(column(*detail, "proxyId"), (QStringList{"p-1", kMissing, "p-3"}));
    EXPECT_FALSE(column(*detail, "publicIp").contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(detail->item(3).isValid());

    detail->onTapSort(QStringLiteral("publicIp"));  // as text: a missing one first, "10..." before "9..."
    EXPECT_EQ(column(*detail, "publicIp"), (QStringList{kMissing, "10.0.0.5", "9.8.7.6"}));
    detail->onTapSort(QStringLiteral("publicIp"));
    EXPECT_EQ(column(*detail, "publicIp"), (QStringList{"9.8.7.6", "10.0.0.5", kMissing}));
    detail->onTapSort(QStringLiteral("city"));  // case-sensitive; equal cities keep their order
    EXPECT_EQ(column(*detail, "region"), (QStringList{"B", "C", "A"}));
    detail->onTapSort(QStringLiteral("city"));
    EXPECT_EQ(column(*detail, "region"), (QStringList{"A", "B", "C"}));
    detail->onTapSort(QStringLiteral("region"));  // another column starts again from the given order
    EXPECT_EQ(column(*detail, "region"), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(detail->sortState(), kit::SortState::Up);

    // Each opening starts in the given order.
    model->selectRow(0);
    EXPECT_EQ(column(*model->detail(), "region"), (QStringList{"B", "A", "C"}));
}

// A record's text is a script's request or the service's words, and the file
// may have been edited: each field shows as the logs write it, never raw.
TEST_F(HistoryTest, EveryTextOfARecordShowsWrittenOutAsTheLogsWriteIt) {
    const auto table = test::logTextCases();
    QByteArray log;
    std::vector<const test::LogTextCase*> cases;
    for (const auto& c : table) {
        if (!test::isUtf8(c.outside)) continue;  // not a JSON string: such a line is skipped as unreadable
        cases.push_back(&c);
        const nlohmann::json proxy{
            {"region", c.outside}, {"city", c.outside}, {"publicIp", c.outside}, {"proxyId", c.outside}};
        const nlohmann::json record{{"request_time", 0},
                                    {"request", {{"url", "/api/proxy?tag=" + c.outside}, {"method", c.outside}}},
                                    {"response", {{"status_code", 200}, {"content_type", "text/plain"}, {"body", "x"}}},
                                    {"source", "manual"},
                                    {"proxies", nlohmann::json::array({proxy})}};
        log += QByteArray::fromStdString(record.dump()) + "\n";
    }
    writeLog(log);
    auto model = open();
    ASSERT_EQ(model->rowCount(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = *cases[i];
        SCOPED_TRACE(c.name);
        const QString written = c.written.empty() ? kMissing : QString::fromStdString(c.written);
        const QVariantMap row = model->item(static_cast<int>(i)).toMap();
        EXPECT_EQ(row.value(QStringLiteral("url")).toString(), QStringLiteral("/api/proxy?tag=") + QString::fromStdString(c.written));
        EXPECT_EQ(row.value(QStringLiteral("method")).toString(), QString::fromStdString(c.written));
        model->selectRow(static_cast<int>(i));
        ASSERT_NE(model->detail(), nullptr);
        for (const char* key : {"region", "city", "publicIp", "proxyId"})
            EXPECT_EQ(model->detail()->item(0).toMap().value(QString::fromLatin1(key)).toString(), written) << key;
        model->setIsShowDetail(false);
    }
}

TEST_F(HistoryTest, ReadingALongLogLeavesTheInterfaceThreadFree) {
    QByteArray text;
    for (int i = 0; i < 20000; ++i) text += line("/api/proxy?num=1", "GET", 200, i, kTwoProxies) + "\n";
    writeLog(text);
    ApiHistoryViewModel model(path, nullptr);
    // The read runs elsewhere: the call returns at once, and the rows arrive later.
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(model.rowCount(), 20000);
}

}  // namespace
}  // namespace zantaro::api
