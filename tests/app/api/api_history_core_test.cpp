// The request history with the real core: requests made with curl to the
// local API show in the history with their status and proxies, "Clear"
// empties the log through the core, and later requests show again. Real
// time throughout, as the application runs.
#include "app/lists/core_fixture.h"

#include "api/api_history_view_model.h"
#include "api/api_strings.h"

#include <QProcess>

#include <set>

namespace zantaro::api {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class HistoryWithCore : public lists::testing::ListWithCore {
protected:
    void SetUp() override {
        ListWithCore::SetUp();
        // The core keeps its log beside its data file, as the application has it.
        shell::SZantaroCore::shared().setSaveFile(shell::SZantaroCore::shared().coreSQPath());
        apiPort = shell::settings::read(shell::settings::httpPort);
        ASSERT_TRUE(shell::SZantaroCore::shared().startHttp(apiPort));
    }

    void request(const QString& pathAndQuery) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                            QStringLiteral("http://127.0.0.1:%1%2").arg(apiPort).arg(pathAndQuery)});
        ASSERT_TRUE(curl.waitForFinished(30000));
        ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    }

    // A new history, as the sheet makes when it opens, once it has read the log.
    std::unique_ptr<ApiHistoryViewModel> open() {
        auto model = std::make_unique<ApiHistoryViewModel>();
        EXPECT_TRUE(waitUntil([&] { return !model->isLoading(); }, 10s));
        return model;
    }

    static QStringList column(const ApiHistoryViewModel& model, const char* key) {
        QStringList values;
        for (int i = 0; i < model.rowCount(); ++i) values << model.item(i).toMap().value(QString::fromLatin1(key)).toString();
        return values;
    }

    qint64 apiPort = 0;
};

TEST_F(HistoryWithCore, RequestsShowWithTheirStatusAndProxiesAndClearEmptiesTheLog) {
    request(QStringLiteral("/api/proxy?num=2"));
    request(QStringLiteral("/api/proxy?num=0"));  // refused: no proxy asked for
    // The core writes a request's record after its reply: the log may lag
    // the client's answer by a moment.
    std::unique_ptr<ApiHistoryViewModel> history;
    waitUntil([&] { return (history = open())->rowCount() == 2; }, 10s);
    ASSERT_EQ(history->rowCount(), 2) << column(*history, "url").join(u' ').toStdString();
    EXPECT_EQ(column(*history, "url"), (QStringList{"/api/proxy?num=2", "/api/proxy?num=0"}));
    EXPECT_EQ(column(*history, "method"), (QStringList{"GET", "GET"}));
    EXPECT_EQ(column(*history, "state"), (QStringList{"200", "406"}));
    EXPECT_EQ(column(*history, "proxies"), (QStringList{"2", ApiStrings::missing()}));

    // The first request's proxies, each with the service's data: its public
    // IP is one the service gave out (never a made-up 127.0.0.1), its id one
    // of the service's proxies.
    std::set<QString> serviceIps;
    std::set<QString> serviceIds;
    for (const auto& proxy : testbed.catalogue().proxies()) {
        serviceIps.insert(QString::fromStdString(proxy.ip));
        serviceIds.insert(QString::fromStdString(proxy.id));
    }
    history->selectRow(0);
    ASSERT_NE(history->detail(), nullptr);
    ASSERT_EQ(history->detail()->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QVariantMap proxy = history->detail()->item(i).toMap();
        const QString publicIp = proxy.value(QStringLiteral("publicIp")).toString();
        const QString proxyId = proxy.value(QStringLiteral("proxyId")).toString();
        EXPECT_TRUE(serviceIps.count(publicIp)) << publicIp.toStdString();
        EXPECT_TRUE(serviceIds.count(proxyId)) << proxyId.toStdString();
    }

    // "Clear", once the user confirmed it.
    history->clearHistory();
    EXPECT_TRUE(shell::GlobalAppStates::shared().isShowLoading());
    ASSERT_TRUE(waitUntil([&] { return !shell::GlobalAppStates::shared().isShowLoading(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return !history->isLoading(); }, 10s));
    EXPECT_EQ(history->rowCount(), 0);

    request(QStringLiteral("/api/proxy?num=1&t=2"));
    std::unique_ptr<ApiHistoryViewModel> again;
    waitUntil([&] { return (again = open())->rowCount() == 1; }, 10s);
    EXPECT_EQ(column(*again, "url"), QStringList{"/api/proxy?num=1&t=2"});
    EXPECT_EQ(column(*again, "proxies"), QStringList{"1"});
}

}  // namespace
}  // namespace zantaro::api
