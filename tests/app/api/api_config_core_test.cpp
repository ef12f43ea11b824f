// The API configuration with the real core and the testbed: a port typed in
// the screen moves the running local API, and the request line the screen
// copies, run with curl, forwards the testbed's proxies. Real time
// throughout, as the application runs.
#include "app/lists/core_fixture.h"

#include "api/api_config_view_model.h"

#include "testbed/destinations/destinations.h"

#include <QProcess>

#include <algorithm>

namespace zantaro::api {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

struct CurlReply {
    bool reached = false;
    QByteArray body;
};

CurlReply curl(const QString& url) {
    QProcess process;
    process.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"), url});
    if (!process.waitForFinished(30000)) return {};
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, process.readAllStandardOutput()};
}

class ApiConfigWithCore : public lists::testing::ListWithCore {
protected:
    void SetUp() override {
        ListWithCore::SetUp();
        // Room for the five proxies of the example line.
        start = test::findFreePortRange(kPorts);
        ASSERT_NE(start, 0);
        shell::settings::write(shell::settings::startPort, start);
        shell::settings::write(shell::settings::limitPort, kPorts);
        ASSERT_TRUE(shell::settings::handToCore(shell::settings::CoreSettings::portRange));
        rebuildPortTable();
        // As at start-up: the API serves on the stored port.
        oldPort = shell::settings::read(shell::settings::httpPort);
        ASSERT_TRUE(shell::SZantaroCore::shared().startHttp(oldPort));
    }

    static constexpr int kPorts = 6;
    qint64 oldPort = 0;
};

TEST_F(ApiConfigWithCore, AnEditedPortMovesTheRunningApi) {
    const QString status = QStringLiteral("http://127.0.0.1:%1/api/port_status?t=2");
    ASSERT_TRUE(curl(status.arg(oldPort)).reached);
    const qint64 newPort = test::findFreePortRange(1);
    ASSERT_NE(newPort, 0);

    APIConfigViewModel model;
    model.appear();
    model.onPortTextChanged(QString::number(newPort));
    ASSERT_TRUE(waitUntil([&] { return shell::settings::read(shell::settings::httpPort) == newPort; }, 15s));
    ASSERT_TRUE(waitUntil([] { return !shell::GlobalAppStates::shared().isShowLoading(); }, 5s));

    const CurlReply moved = curl(status.arg(newPort));
    EXPECT_TRUE(moved.reached);
    EXPECT_TRUE(moved.body.contains(R"("error":false)")) << moved.body.toStdString();
    EXPECT_FALSE(curl(status.arg(oldPort)).reached);
    EXPECT_EQ(model.urlApiDemo2(), QStringLiteral("http://127.0.0.1:%1/api/").arg(newPort));
    EXPECT_TRUE(errorToasts().isEmpty());
}

TEST_F(ApiConfigWithCore, TheCopiedLineWithEncodedFiltersForwardsTestbedProxies) {
    APIConfigViewModel model;
    model.initData();
    auto option = [](const char* text) {
        const QString value = QString::fromLatin1(text);
        return QVariantMap{{QStringLiteral("id"), value}, {QStringLiteral("title"), value}, {QStringLiteral("value"), value}};
    };
    model.selectCountry(option("US"));
    model.selectState(option("New York"));
    model.selectCity(option("New York"));
    model.copyToPasteboard();
    const QString line = model.urlApi();
    EXPECT_TRUE(line.contains(QStringLiteral("city=New%20York"))) << line.toStdString();

    const CurlReply reply = curl(line);
    ASSERT_TRUE(reply.reached);
    const QList<QByteArray> endpoints = reply.body.trimmed().split('\n');
    ASSERT_FALSE(endpoints.isEmpty());
    ASSERT_TRUE(endpoints.front().startsWith("127.0.0.1:")) << reply.body.toStdString();
    // The service was asked for the decoded values.
    const auto requests = testbed.requestLog().all();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const testbed::RestRequest& request) {
        const auto parameters = request.parameters();
        const auto city = parameters.find("city");
        return request.body.find(R"("city":"New York")") != std::string::npos ||
               (city != parameters.end() && city->second == "New York");
    }));

    // A forwarded endpoint carries traffic to a testbed destination.
    const qint64 port = endpoints.front().mid(endpoints.front().lastIndexOf(':') + 1).toLongLong();
    const QByteArray body = lists::testing::fetchThroughProxy(port, QStringLiteral("http://%1/").arg(testbed::names::Http));
    EXPECT_EQ(body.toStdString(), testbed::HttpRootBody);
}

}  // namespace
}  // namespace zantaro::api
