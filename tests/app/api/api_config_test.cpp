// The API configuration model against the testbed and the recording fake
// core: the debounced restart of the local API and what a failed start
// leaves, the example line with its encoded filters, the filters' chains and
// loads, the sample replies, and the copy feedback.
#include "app/api/api_config_fixture.h"

#include "api/api_strings.h"

#include "shell/base/app_events.h"
#include "shell/base/l10n.h"
#include "shell/base/notification_names.h"
#include "shell/settings/app_setting.h"

#include "testbed/rest/app_routes.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::api {
namespace {

using test::waitUntil;
namespace paths = testbed::paths;

class ApiPort : public testing::ApiConfigTest {};

// The API serves on its port until the new one is had: nothing stops it first.
TEST_F(ApiPort, ThreeKeysWithinTheDebounceGiveOneStartOnTheLastPortAndNoStop) {
    saveDemoSignIn();
    type({"8", "80", "808"}, 500);
    EXPECT_EQ(model->apiPort(), QStringLiteral("808"));
    EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.1:808/api/"));
    clock.advanceMs(999);  // 1.5 s after the last key, less a millisecond
    EXPECT_TRUE(httpCalls().empty());
    clock.advanceMs(1);
    EXPECT_TRUE(httpCalls().empty());
    EXPECT_TRUE(overlay());
    clock.advanceMs(999);
    EXPECT_TRUE(httpCalls().empty());
    clock.advanceMs(1);
    EXPECT_EQ(httpCalls(), (std::vector<int64_t>{808}));
    ASSERT_TRUE(restartEnded());
    EXPECT_EQ(shell::settings::read(shell::settings::httpPort), 808);
    EXPECT_TRUE(errorToasts().isEmpty());
}

// The core keeps the old port serving where the new one cannot be had: the
// request lines show the port that serves, the field keeps the one asked
// for, and the state line names who holds it.
TEST_F(ApiPort, AFailedStartKeepsTheLastGoodPortServingAndNamesTheHolder) {
    saveDemoSignIn();
    shell::settings::write(shell::settings::httpPort, 20000);
    model = std::make_unique<APIConfigViewModel>(clock);
    test::FakeCore::instance().setResult("StartHTTP", 0);
    const QString why = QStringLiteral(
        "listen tcp 127.0.0.1:2500: Address already in use (held by python3 (pid 7) of another account (nobody))");
    test::FakeCore::instance().setHttpState(
        QStringLiteral(R"({"port":20000,"address":"127.0.0.1:20000","waits":0,"why":"%1"})").arg(why).toStdString());
    type({"2500"}, 2500);
    ASSERT_TRUE(restartEnded());
    EXPECT_EQ(httpCalls(), (std::vector<int64_t>{2500}));
    EXPECT_EQ(shell::settings::read(shell::settings::httpPort), 20000);
    // The field keeps the port asked for; the line shows the one that serves.
    EXPECT_EQ(model->apiPort(), QStringLiteral("2500"));
    EXPECT_EQ(model->urlApi(), QStringLiteral("http://127.0.0.1:20000/api/proxy?num=5"));
    // The holder in the window's words, as Settings says a port it can not use.
    const QString said = QStringLiteral(
        "The local API stays on port 20000. Port 2500 can not be used: address already in use (held by python3 (pid "
        "7) of another account (nobody))");
    EXPECT_EQ(errorToasts(), QStringList{said});
    EXPECT_EQ(model->apiState(), said);

    // The next start that serves clears it.
    test::FakeCore::instance().setResult("StartHTTP", 1);
    type({"2600"}, 2500);
    ASSERT_TRUE(restartEnded());
    EXPECT_EQ(model->apiState(), QString());
    EXPECT_EQ(model->apiPort(), QStringLiteral("2600"));
}

// The core's reports of a move of the API's port to the address the format
// names that waits: the wait is said once, as it begins, however the words
// of its cause change; the state line says where the API serves meanwhile;
// and the end is said as the end, in place of the wait.
TEST_F(ApiPort, AMoveOfThePortThatWaitsIsSaidOnceAsItBeginsAndItsEndAsTheEnd) {
    saveDemoSignIn();
    model = std::make_unique<APIConfigViewModel>(clock);
    const auto report = [](int version, const QString& address, const QString& why, bool waits) {
        const QString moves = waits ? QStringLiteral(R"("asked":20000,"movesFrom":"127.0.0.1:20000","movesTo":"0.0.0.0:20000")")
                                    : QStringLiteral(R"("asked":0,"movesFrom":"","movesTo":"")");
        packet(shell::PacketType::ApiState,
               QStringLiteral(R"({"port":20000,"address":"%1","waits":0,"why":"%2",%3,"version":%4})")
                   .arg(address, why, moves)
                   .arg(version)
                   .toUtf8());
    };
    const QString held = QStringLiteral(
        "listen tcp 0.0.0.0:20000: Address already in use; held by python3 (pid 7) of another account (nobody)");
    const QString said = QStringLiteral(
        "The local API serves at 127.0.0.1:20000 until 0.0.0.0:20000 can be had, as the address format names. Port "
        "20000 can not be used: held by python3 (pid 7) of another account (nobody)");
    report(1, QStringLiteral("127.0.0.1:20000"), held, true);
    ASSERT_TRUE(waitUntil([&] { return !errorToasts().isEmpty(); }));
    EXPECT_EQ(errorToasts(), QStringList{said});
    EXPECT_EQ(model->apiState(), said);

    // The holder ends: the same wait, its cause in other words.
    const QString ending = QStringLiteral("listen tcp 0.0.0.0:20000: Address already in use");
    report(2, QStringLiteral("127.0.0.1:20000"), ending, true);
    ASSERT_TRUE(waitUntil(
        [&] { return model->apiState().endsWith(QStringLiteral("Port 20000 can not be used: address already in use")); }));
    EXPECT_EQ(errorToasts(), QStringList{said}) << "one wait was said twice";

    report(3, QStringLiteral("0.0.0.0:20000"), QString(), false);
    ASSERT_TRUE(waitUntil([&] { return model->apiState().isEmpty(); }));
    QStringList ends;
    for (const auto& info : events.named(QString::fromLatin1(shell::notification::needShowAlert))) {
        const auto toast = info.value(QString::fromLatin1(shell::notification::key::msg)).value<shell::ToashMessage>();
        if (toast.type == kit::AppAlertType::Success) ends << toast.message;
    }
    EXPECT_EQ(ends, QStringList{QStringLiteral("The local API serves at 0.0.0.0:20000 now, as the address format names")});
    EXPECT_EQ(errorToasts(), QStringList{said});
}

// The core reports every failed start on the app channel as well: the user
// hears of the failure once.
TEST_F(ApiPort, AFailedStartIsReportedOnceThoughTheCoreReportsItToo) {
    saveDemoSignIn();
    test::FakeCore::instance().setResult("StartHTTP", 0);
    type({"2500"}, 2500);
    ASSERT_TRUE(restartEnded());
    packet(shell::PacketType::HttpStartError, "HTTP Start error");
    packet(shell::PacketType::HttpStartError, "HTTP Start error");
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(errorToasts(), QStringList{model->apiState()});
}

// Once the API serves, the field and the lines name the port in force: the
// default, for a field that named none. A port typed while a restart waits
// for its start is kept, and its own restart then shows it.
TEST_F(ApiPort, AfterARestartTheFieldShowsThePortInForceUnlessAnotherIsArmed) {
    saveDemoSignIn();
    for (const char* none : {"", "0"}) {
        SCOPED_TRACE(none);
        model->onPortTextChanged(QString::fromLatin1(none));
        model->callRestart();
        clock.advanceMs(1000);
        ASSERT_TRUE(restartEnded());
        EXPECT_EQ(model->apiPort(), QStringLiteral("10101"));
        EXPECT_EQ(model->urlApi(), QStringLiteral("http://127.0.0.1:10101/api/proxy?num=5"));
        EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.1:10101/api/"));
    }
    const size_t callsBefore = httpCalls().size();
    type({"808"}, 1500);   // the debounce ends: started a second later
    type({"8080"}, 1000);  // typed meanwhile: 808 starts while this one's restart is armed
    ASSERT_TRUE(restartEnded());
    EXPECT_EQ(model->apiPort(), QStringLiteral("8080"));
    clock.advanceMs(500);
    clock.advanceMs(1000);
    ASSERT_TRUE(restartEnded());
    const auto calls = httpCalls();
    EXPECT_EQ(std::vector<int64_t>(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              (std::vector<int64_t>{808, 8080}));
    EXPECT_EQ(model->apiPort(), QStringLiteral("8080"));
    EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.1:8080/api/"));
}

TEST_F(ApiPort, TextsThatNameNoPortArmNothing) {
    saveDemoSignIn();
    type({"", "abc", "0"}, 2500);
    EXPECT_TRUE(httpCalls().empty());
    EXPECT_EQ(errorToasts(), QStringList{QStringLiteral("The API port must be a number from 1 to 65535")});
    // Past the last port the field keeps what fits, and that port restarts.
    type({"655350"}, 2500);
    EXPECT_EQ(model->apiPort(), QStringLiteral("65535"));
    ASSERT_TRUE(restartEnded());
    EXPECT_EQ(httpCalls(), (std::vector<int64_t>{65535}));
}

TEST_F(ApiPort, SignedOutAPortEditRestartsNothingAndANewAddressFormatOnlyRebuildsTheLines) {
    model->appear();
    type({"9000"}, 3000);
    shell::settings::write(shell::settings::ipFormat, QStringLiteral("127.0.0.2:%d"));
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onChangeLocalIP));
    clock.advanceMs(3000);
    EXPECT_TRUE(httpCalls().empty());
    EXPECT_FALSE(overlay());
    EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.2:9000/api/"));

    // Signed in, the header that chose the format moves the API (through the
    // local API service); the screen only shows the new address.
    saveDemoSignIn();
    shell::settings::write(shell::settings::ipFormat, QStringLiteral("127.0.0.3:%d"));
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onChangeLocalIP));
    clock.advanceMs(3000);
    EXPECT_TRUE(httpCalls().empty());
    EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.3:9000/api/"));

    // Off screen the lines wait for the next appearance.
    model->disappear();
    shell::settings::write(shell::settings::ipFormat, QStringLiteral("127.0.0.4:%d"));
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onChangeLocalIP));
    clock.advanceMs(3000);
    EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.3:9000/api/"));
}

TEST_F(ApiPort, LinesStartFromTheStoredPortAndItsDefault) {
    for (qint64 stored : {0, 10101}) {
        shell::settings::write(shell::settings::httpPort, stored);
        APIConfigViewModel fresh(clock);
        fresh.initData();
        EXPECT_EQ(fresh.apiPort(), QStringLiteral("10101"));
        EXPECT_EQ(fresh.urlApiDemo(), QStringLiteral("http://127.0.0.1:10101/api/proxy?num=5"));
        EXPECT_EQ(fresh.urlApiPortFree(), QStringLiteral("http://127.0.0.1:10101/api/port_free"));
    }
}

class ApiFilters : public testing::ApiConfigTest {
protected:
    void SetUp() override {
        ApiConfigTest::SetUp();
        saveDemoSignIn();
    }

    void loadAll() {
        int completions = 0;
        model->loadDropDownData([&] { ++completions; });
        ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
        test::spin(std::chrono::milliseconds(50));
        ASSERT_EQ(completions, 1);
    }
    size_t requests(const char* path) { return testbed.requestLog().forPath(path).size(); }
    static QVariantMap option(const QString& text) {
        return {{QStringLiteral("id"), QStringLiteral("picked-") + text},
                {QStringLiteral("title"), text},
                {QStringLiteral("value"), text}};
    }
};

TEST_F(ApiFilters, TheExampleLineCarriesTheChosenFiltersEncoded) {
    model->initData();
    model->selectCountry(option(QStringLiteral("US")));
    model->selectCity(option(QStringLiteral("New York")));
    model->selectISP(option(QStringLiteral("AT&T")));
    EXPECT_EQ(model->urlApi(),
              QStringLiteral("http://127.0.0.1:10101/api/proxy?num=5&country=US&city=New%20York&isp=AT%26T"));
    // The port field's port, and the filters stay on the line.
    model->onPortTextChanged(QStringLiteral("9000"));
    EXPECT_EQ(model->urlApi(),
              QStringLiteral("http://127.0.0.1:9000/api/proxy?num=5&country=US&city=New%20York&isp=AT%26T"));
    model->clearCity();
    model->clearISP();
    EXPECT_EQ(model->urlApi(), QStringLiteral("http://127.0.0.1:9000/api/proxy?num=5&country=US"));
    EXPECT_EQ(model->itemCity().value(QStringLiteral("title")).toString(), QStringLiteral("City"));
}

TEST_F(ApiFilters, ANewOrClearedCountryResetsTheOtherChoicesAndReloadsTheirOptions) {
    model->initData();
    model->selectCountry(option(QStringLiteral("US")));
    ASSERT_TRUE(waitUntil([&] { return requests(paths::ListZipcode) == 1; }));
    test::spin(std::chrono::milliseconds(300));
    for (const char* list : {"listState", "listCity", "listISP", "listZip"})
        ASSERT_FALSE(model->property(list).toList().isEmpty()) << list;
    EXPECT_EQ(requests(paths::ListCountry), 0u);
    model->selectCity(model->listCity().front());
    model->selectZip(model->listZip().front());
    model->selectISP(model->listISP().front());
    EXPECT_TRUE(model->urlApi().contains(QStringLiteral("&city=")));

    model->clearCountry();
    for (const char* item : {"itemState", "itemCity", "itemISP", "itemZip"})
        EXPECT_EQ(model->property(item).toMap().value(QStringLiteral("value")).toString(), QString()) << item;
    EXPECT_TRUE(model->urlApi().endsWith(QStringLiteral("?num=5")));
    // Without a country there is nothing to ask for the other lists: they
    // empty, and the countries stay.
    test::spin(std::chrono::milliseconds(300));
    for (const char* path : {paths::ListState, paths::ListCity, paths::ListIsp, paths::ListZipcode})
        EXPECT_EQ(requests(path), 1u) << path;
    for (const char* list : {"listState", "listCity", "listISP", "listZip"})
        EXPECT_TRUE(model->property(list).toList().isEmpty()) << list;
    EXPECT_EQ(requests(paths::ListCountry), 0u);
}

TEST_F(ApiFilters, OneOfTheFiveLoadsFailingLeavesItsListEmptyAndCompletesOnce) {
    // Twice: the country's chain of loads, then every load together.
    test::scriptReply(testbed, paths::ListIsp, 500, R"({"success":false,"message":"down"})", "application/json", 2);
    model->selectCountry(option(QStringLiteral("US")));
    ASSERT_TRUE(waitUntil([&] { return requests(paths::ListZipcode) == 1; }));
    loadAll();
    EXPECT_FALSE(model->listCountry().isEmpty());
    EXPECT_FALSE(model->listState().isEmpty());
    EXPECT_FALSE(model->listZip().isEmpty());
    EXPECT_TRUE(model->listISP().isEmpty());
    EXPECT_EQ(requests(paths::ListIsp), 2u);
    EXPECT_FALSE(outputLines().filter(QStringLiteral("ERROR: ")).isEmpty());
}

class ApiResponseDoc : public testing::ApiConfigTest {
protected:
    void load() {
        bool finished = false;
        auto connection = QObject::connect(model.get(), &APIConfigViewModel::apiResponseDocLoadFinished,
                                           [&] { finished = true; });
        model->loadApiResponseDoc();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }
    void loadFrom(const QString& path) {
        model->setResponseDocPath(path);
        load();
    }
    QTemporaryDir folder;
};

TEST_F(ApiResponseDoc, AMissingOrBadFileKeepsWhatWasLoaded) {
    loadFrom(folder.filePath(QStringLiteral("none.json")));
    EXPECT_TRUE(model->apiResponseDoc().isEmpty());
    EXPECT_TRUE(outputLines().contains(QStringLiteral("no file")));

    // The documentation the application carries.
    loadFrom(QStringLiteral(":/Zantaro/Api/resources/api_response_doc.json"));
    const QVariantList docs = model->apiResponseDoc();
    ASSERT_GE(docs.size(), 4);
    for (const QVariant& doc : docs) {
        const QVariantMap row = doc.toMap();
        EXPECT_FALSE(row.value(QStringLiteral("title")).toString().isEmpty());
        EXPECT_TRUE(row.value(QStringLiteral("json")).toString().startsWith(u'{'));
    }
    EXPECT_EQ(docs.front().toMap().value(QStringLiteral("type")).toString(), QStringLiteral("success"));

    QFile bad(folder.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[{not json");
    bad.close();
    const auto linesBefore = outputLines().size();
    loadFrom(bad.fileName());
    EXPECT_EQ(model->apiResponseDoc(), docs);
    EXPECT_GT(outputLines().size(), linesBefore);  // the decoder's reason
}

// The file is a pipe whose writer answers only after a while: a read on the
// interface thread would hold the call until then.
TEST_F(ApiResponseDoc, TheSamplesAreReadOffTheInterfaceThread) {
    const QString pipe = folder.filePath(QStringLiteral("docs.pipe"));
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    std::thread writer([path = pipe.toStdString()] {
        int fd = -1;
        for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the reader opens
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::string docs = R"([{"title":"200","type":"success","index":0,"content":{"json":"{}","text":"ok"}}])";
        [[maybe_unused]] const auto written = ::write(fd, docs.data(), docs.size());
        ::close(fd);
    });
    bool finished = false;
    QObject::connect(model.get(), &APIConfigViewModel::apiResponseDocLoadFinished, [&] { finished = true; });
    model->setResponseDocPath(pipe);
    QElapsedTimer call;
    call.start();
    model->loadApiResponseDoc();
    EXPECT_LT(call.elapsed(), 200);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    writer.join();
    ASSERT_EQ(model->apiResponseDoc().size(), 1);
}

TEST_F(ApiResponseDoc, ChoosingASampleRaisesThePanelAndMarksOnlyItsButton) {
    QFile docs(folder.filePath(QStringLiteral("docs.json")));
    ASSERT_TRUE(docs.open(QIODevice::WriteOnly));
    docs.write(R"([{"title":"200","type":"success","index":0,"content":{"json":"{}","text":"ok"}},
                   {"title":"no index","type":"error"}])");
    docs.close();
    loadFrom(docs.fileName());
    ASSERT_EQ(model->apiResponseDoc().size(), 2);
    EXPECT_FALSE(model->isResponseDocSelected(0));  // nothing chosen yet

    model->selectResponseDoc(1);
    EXPECT_TRUE(model->isShowFullApi());
    EXPECT_EQ(model->indexSelectButton(), 0);
    EXPECT_EQ(model->apiResponseDetail().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("no index"));
    // A page without an index is never marked; the page whose index is 0 is.
    EXPECT_FALSE(model->isResponseDocSelected(1));
    EXPECT_TRUE(model->isResponseDocSelected(0));

    model->selectResponseDoc(2);
    model->selectResponseDoc(-1);
    EXPECT_EQ(model->apiResponseDetail().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("no index"));
    model->setIsShowFullApi(false);
    EXPECT_FALSE(model->isResponseDocSelected(0));
    EXPECT_TRUE(model->apiResponseDetail().isValid());  // closing keeps the sample
}

// A sample reply names ports of the user's range, as the examples above it
// do, whatever range the user has when it is shown.
TEST_F(ApiResponseDoc, TheChosenSampleNamesThePortsOfTheUsersRange) {
    shell::settings::write(shell::settings::startPort, 26000);
    shell::settings::write(shell::settings::limitPort, 150);
    loadFrom(QStringLiteral(":/Zantaro/Api/resources/api_response_doc.json"));
    ASSERT_FALSE(model->apiResponseDoc().isEmpty());
    model->selectResponseDoc(0);
    const QVariantMap shown = model->apiResponseDetail().toMap();
    EXPECT_EQ(shown.value(QStringLiteral("text")).toString(), QStringLiteral("127.0.0.1:26000\n127.0.0.1:26001\n"));
    EXPECT_EQ(shown.value(QStringLiteral("json")).toString(),
              QStringLiteral(R"({"error":false,"message":"Success","data":["127.0.0.1:26000","127.0.0.1:26001"]})"));

    shell::settings::write(shell::settings::startPort, 40000);
    EXPECT_EQ(model->apiResponseDetail().toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("127.0.0.1:40000\n127.0.0.1:40001\n"));
}

TEST_F(ApiResponseDoc, TheGuideRowsFollowThePortAndTheCopyFeedbackLastsThreeSeconds) {
    const QVariantList rows = model->guideExamples();
    ASSERT_EQ(rows.size(), 17);
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("line")).toString(), QStringLiteral("proxy?num=5&today&t=2"));
    model->onPortTextChanged(QStringLiteral("12345"));
    EXPECT_EQ(model->urlApiDemo2(), QStringLiteral("http://127.0.0.1:12345/api/"));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    model->copyToPasteboard();
    EXPECT_TRUE(model->isCopied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model->urlApi());
    EXPECT_TRUE(model->urlApi().startsWith(QStringLiteral("http://127.0.0.1:12345/api/"))) << model->urlApi().toStdString();
    clock.advanceMs(2000);
    model->copyToPasteboard();  // a second copy keeps it up for its own 3 s
    clock.advanceMs(2000);
    EXPECT_TRUE(model->isCopied());
    clock.advanceMs(1000);
    EXPECT_FALSE(model->isCopied());
}

}  // namespace
}  // namespace zantaro::api
