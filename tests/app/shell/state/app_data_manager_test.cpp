// The account's data store: the tokens, the hand-over to the core (local
// services once per sign-in, never restarted by a token refresh), sign-out,
// the IP format check and the plan narrowing; the user record comes from the
// testbed.
#include "shell/state/app_data_manager.h"

#include "app/shell/app_fixture.h"
#include "kit/base/kit_console.h"
#include "private_file.h"
#include "shell/base/l10n.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"
#include "shell/core_link/packet_type.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/state/demo_sign_in.h"
#include "shell/state/kept_forwards.h"
#include "support/process_environment.h"

#include <algorithm>

#include <QSettings>

namespace zantaro::shell {
namespace {

using test::FakeCore;
using test::waitUntil;

// The snapshots the data folder keeps.
std::optional<models::AuthUser> savedUser() {
    return service::CacheConfig::loadValue<models::AuthUser>(QString::fromLatin1(settings::userDataFile));
}
std::optional<models::AppVersionResult> savedVersion() {
    return service::CacheConfig::loadValue<models::AppVersionResult>(QString::fromLatin1(settings::appVersionFile));
}
using namespace std::chrono_literals;

class DataStoreTest : public test::AppTest {
protected:
    // What ending a session asks of the core, in this order: no tokens, no
    // local API, no forwards; then the port table looks again at what that
    // stopped (the screens that show forwarding follow it), probes only.
    ::testing::AssertionResult stoppedThenLookedAgain() {
        if (!waitUntil([&] { return callCount("GetListForward") == 1; }, 2s))
            return ::testing::AssertionFailure() << "the port table never looked again";
        waitForCoreOrder();
        const std::vector<std::string> stop = {"SetAPIToken", "StopHTTP", "StopAll"};
        const auto calls = FakeCore::instance().callNames();
        if (calls.size() < stop.size() || !std::equal(stop.begin(), stop.end(), calls.begin()))
            return ::testing::AssertionFailure() << "the core was not stopped first";
        if (coreCallsWithout({"IsIntanceRuning", "CheckFreePort", "GetListForward"}) != stop)
            return ::testing::AssertionFailure() << "the core was asked more than the stop and the probes";
        return ::testing::AssertionSuccess();
    }

    AppDataManager& data = AppDataManager::shared();
    SZantaroCore& core = SZantaroCore::shared();
};

// The demo run names its account in the environment, both values or none.
TEST(DemoAccount, IsAskedOnlyWhenTheEnvironmentNamesBothValues) {
    struct Case {
        const char* email;
        const char* password;
        bool asked;
    };
    for (const Case& c : {Case{"demo@zantaro.test", "pass", true}, Case{"demo@zantaro.test", nullptr, false},
                          Case{nullptr, "pass", false}, Case{"", "pass", false}}) {
        SCOPED_TRACE(std::string(c.email ? c.email : "(none)") + " / " + (c.password ? c.password : "(none)"));
        for (const auto& [name, value] :
             {std::pair{"ZANTARO_DEMO_EMAIL", c.email}, std::pair{"ZANTARO_DEMO_PASSWORD", c.password}}) {
            if (value) {
                test::setEnvironment(name, value);
            } else {
                test::unsetEnvironment(name);
            }
        }
        const auto asked = demoAccountAsked();
        ASSERT_EQ(asked.has_value(), c.asked);
        if (asked) {
            EXPECT_EQ(asked->email, QString::fromLatin1(c.email));
            EXPECT_EQ(asked->password, QString::fromLatin1(c.password));
        }
    }
}

TEST_F(DataStoreTest, TheDemoAccountSignsInOnlyToAServiceOnThisMachineAndIsNeverPrinted) {
    for (const char* url : {"http://127.0.0.1:8080", "http://127.0.0.2/", "http://[::1]:9000", "http://localhost:1"}) {
        EXPECT_TRUE(demoSignInAllowed(QUrl(QString::fromLatin1(url)))) << url;
    }
    for (const char* url : {"https://apis.zantaro.com", "https://127.0.0.1.example.com", "https://10.0.0.1",
                            "https://localhost.zantaro.com", ""}) {
        EXPECT_FALSE(demoSignInAllowed(QUrl(QString::fromLatin1(url)))) << url;
    }

    const auto& demo = testbed.demoAccount();
    const bool sent = signInDemoAccount({QString::fromStdString(demo.email), QString::fromStdString(demo.password)});
    const bool signedIn = waitUntil([&] { return data.accessToken().has_value(); });  // the testbed is on loopback
    EXPECT_TRUE(sent);
    EXPECT_TRUE(signedIn);
    waitForCoreOrder();
    // The sign-in's own lines name neither value (the account's record,
    // printed once the service sends it, carries its e-mail as any user's).
    for (const QString& line : outputLines()) {
        EXPECT_FALSE(line.contains(QString::fromStdString(demo.password))) << line.toStdString();
        if (line.startsWith(QLatin1String("[Demo]"))) {
            EXPECT_FALSE(line.contains(QString::fromStdString(demo.email))) << line.toStdString();
        }
    }
}

TEST_F(DataStoreTest, TheTodaysForwardsStartEmptyAndGoWithTheAccount) {
    EXPECT_TRUE(data.listTodayProxyForward.empty());
    models::ProxyModel forwarded;
    forwarded.id = "today-1";
    data.listTodayProxyForward.push_back(forwarded);
    saveDemoSignIn();
    data.logout();
    EXPECT_TRUE(data.listTodayProxyForward.empty());
}

TEST_F(DataStoreTest, ThePushOfASignInHandsTheTokensOverThenRestoresAndStartsTheLocalApi) {
    saveDemoSignIn();
    data.pushAuthToCore();
    waitForCoreOrder();
    ASSERT_EQ(coreCallsWithout({}),
              (std::vector<std::string>{"SetAPIHostURL", "SetAPIToken", "RestoreData", "StartHTTP"}));
    const auto calls = FakeCore::instance().calls();
    EXPECT_EQ(calls[0].texts[0].text, testbed.restBaseUrl());
    EXPECT_EQ(calls[1].texts[0].text, testbed.demoAccount().accessToken);
    EXPECT_EQ(calls[1].texts[1].text, testbed.demoAccount().refreshToken);
    EXPECT_EQ(calls[1].texts[2].text, AppSetting::shared().deviceInfoJson().toStdString());
    EXPECT_EQ(calls[2].texts[0].text, core.coreSQPath().toStdString());
    EXPECT_EQ(calls[3].numbers, std::vector<int64_t>{10101});

    // A second later the port table is asked to rebuild.
    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::portStateUpdate).empty(); }, 3s));
    EXPECT_EQ(events.named(notification::portStateUpdate)[0].value(notification::key::msg), QVariant(true));
}

TEST_F(DataStoreTest, ATokenRefreshHandsTheNewTokensOverAndLeavesTheLocalApiRunning) {
    settings::write(settings::httpPort, 10555);
    saveDemoSignIn();
    data.pushAuthToCore();
    waitForCoreOrder();
    FakeCore::instance().reset();

    // As the service client does after a refresh.
    data.setRefreshToken(models::AuthTokenDetail{std::nullopt, "refresh-2"});
    data.setAccessToken(models::AuthTokenDetail{std::nullopt, "access-2"});
    data.pushAuthToCore();
    waitForCoreOrder();
    EXPECT_EQ(coreCallsWithout({}), (std::vector<std::string>{"SetAPIHostURL", "SetAPIToken"}));
    EXPECT_EQ(FakeCore::instance().calls()[1].texts[0].text, "access-2");
}

TEST_F(DataStoreTest, WithoutASavedTokenTheBootstrapGivesTheCoreNothing) {
    data.bootstrapCore();
    waitForCoreOrder();
    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::onUpdateListIp).empty(); }));
    EXPECT_TRUE(FakeCore::instance().calls().empty());  // no SetAPIToken, no RestoreData, no StartHTTP
    EXPECT_FALSE(data.user());
    test::spin(700ms);
    EXPECT_TRUE(events.named(notification::portStateUpdate).empty());
}

TEST_F(DataStoreTest, AnEmptyTokenCountsAsSignedOutForTheBootstrapButSignedInForTheUser) {
    data.setAccessToken(models::AuthTokenDetail{std::nullopt, ""});
    models::AuthUser user;
    user.email = "someone@zantaro.test";
    data.setUser(user);
    data.bootstrapCore();
    waitForCoreOrder();
    EXPECT_EQ(callCount("SetAPIToken"), 0u);
    ASSERT_TRUE(data.user());
    EXPECT_EQ(data.user()->email, "someone@zantaro.test");
}

TEST_F(DataStoreTest, APushWithoutTokensMarksTheUserSignedOutAndRebuildsTheTableSoon) {
    GlobalAppStates::shared().setIsLogin(true);
    data.pushAuthToCore();
    waitForCoreOrder();
    EXPECT_EQ(coreCallsWithout({}), (std::vector<std::string>{"SetAPIHostURL", "SetAPIToken"}));
    EXPECT_EQ(FakeCore::instance().calls()[1].texts[0].text, "");
    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::portStateUpdate).empty(); }, 2s));
    EXPECT_FALSE(GlobalAppStates::shared().isLogin());
}

TEST_F(DataStoreTest, SignOutForgetsTheAccountThenStopsTheApiAndEveryPortThenTellsTheScreens) {
    saveDemoSignIn();
    data.pushAuthToCore();
    data.requestUserInfo();
    ASSERT_TRUE(waitUntil([&] { return data.userInfo.has_value(); }));
    ASSERT_TRUE(savedUser());
    waitForCoreOrder();
    FakeCore::instance().reset();

    data.logout();
    EXPECT_FALSE(data.accessToken());
    EXPECT_FALSE(data.refreshToken());
    EXPECT_FALSE(AppDataManager::loadSavedTokens(QString::fromLatin1(settings::accessTokenKey)));
    EXPECT_FALSE(AppDataManager::loadSavedTokens(QString::fromLatin1(settings::refreshTokenKey)));
    EXPECT_FALSE(data.userInfo);
    EXPECT_FALSE(data.user());  // although its file stays on disk
    EXPECT_TRUE(savedUser());

    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::onLogout).empty(); }));
    EXPECT_TRUE(stoppedThenLookedAgain());
    // The core keeps no token of the signed-out account.
    const auto cleared = FakeCore::instance().callsTo("SetAPIToken");
    EXPECT_EQ(cleared[0].texts[0].text, "");
    EXPECT_EQ(cleared[0].texts[1].text, "");
    const auto called = FakeCore::instance().callNames();
    const auto stoppedApi = std::find(called.begin(), called.end(), "StopHTTP");
    ASSERT_NE(stoppedApi, called.end());
    EXPECT_LT(stoppedApi, std::find(called.begin(), called.end(), "StopAll"));

    // The next sign-in starts the local API again; the data file was restored
    // once this run and is not restored again.
    FakeCore::instance().reset();
    saveDemoSignIn();
    data.pushAuthToCore();
    waitForCoreOrder();
    EXPECT_EQ(coreCallsWithout({}), (std::vector<std::string>{"SetAPIHostURL", "SetAPIToken", "StartHTTP"}));
}

// What a session's end stopped, in the terminal's one line for it.
TEST(SessionEndLine, SaysWhatTheEndStopped) {
    const struct {
        bool expired;
        size_t forwards;
        qint64 apiPort;
        const char* said;
    } cases[] = {
        {false, 2, 10101, "Signed out: 2 forwards ended and the local API on port 10101 stopped"},
        {false, 1, 0, "Signed out: 1 forward ended"},
        {false, 0, 10101, "Signed out: the local API on port 10101 stopped"},
        {false, 0, 0, "Signed out"},
        {true, 3, 10102, "The session expired: 3 forwards ended and the local API on port 10102 stopped"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppDataManager::sessionEndLine(c.expired, c.forwards, c.apiPort), QString::fromLatin1(c.said));
    }
}

// The service would not renew the session: the user hears why, the core
// stops as at a sign-out, but the account's data file and its copies are
// kept aside first, under the account's own name. They come back as the
// core's data file and copies, and are restored, only when that same
// account signs in again; another account's expiry keeps its own beside
// them, and the account's sign-out ends them.
TEST_F(DataStoreTest, EachExpiredAccountsForwardsComeBackOnlyForThatAccount) {
    const std::string dataFile = core.coreSQPath().toStdString();
    auto write = [&](const std::string& suffix, const std::string& bytes) {
        ASSERT_TRUE(platform::writePrivateFile(std::filesystem::path(dataFile + suffix), bytes));
    };
    auto holds = [&](const std::string& suffix) {
        return platform::readWholeFile(std::filesystem::path(dataFile + suffix)).value_or("-");
    };
    auto account = [](int64_t id) {
        models::AuthUser user;
        user.id = id;
        return user;
    };
    auto expire = [&](int64_t id) {
        saveDemoSignIn();
        data.setUser(account(id));
        data.sessionExpired();
        EXPECT_FALSE(data.accessToken());
        waitForCoreOrder();
        // The recording core leaves the data file as it was; the real one
        // empties it.
        write("", "null");
    };
    auto signIn = [&](int64_t id) {
        saveDemoSignIn();
        FakeCore::instance().reset();
        ASSERT_TRUE(data.applyUserInfo(account(id), data.session()));
        waitForCoreOrder();
    };

    // Account 7's forwards, their previous copy and what a restore of them
    // could not bring back.
    write("", "forwards of 7");
    write(".back", "older forwards of 7");
    write(".rejected", "rejected of 7");
    FakeCore::instance().reset();
    ASSERT_NO_FATAL_FAILURE(expire(7));
    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::onLogout).empty(); }));
    EXPECT_TRUE(stoppedThenLookedAgain());
    ASSERT_EQ(events.named(notification::needShowAlert).size(), 1u);
    EXPECT_EQ(events.named(notification::needShowAlert)[0].value(notification::key::msg).value<ToashMessage>().message,
              L10n::Global::sessionExpired());
    EXPECT_EQ(events.named(notification::needLogin).size(), 1u);
    // Nothing of 7's stays beside the data file for the next account.
    EXPECT_EQ(holds(".back"), "-");
    EXPECT_EQ(holds(".rejected"), "-");

    // Account 8 signs in: nothing of 7's comes back. It forwards, and its
    // session expires too.
    ASSERT_NO_FATAL_FAILURE(signIn(8));
    EXPECT_TRUE(FakeCore::instance().callsTo("RestoreData").empty());
    EXPECT_EQ(holds(""), "null");
    write("", "forwards of 8");
    write(".back", "older forwards of 8");
    ASSERT_NO_FATAL_FAILURE(expire(8));

    // Account 7 again: its file and copies are the core's again, and restored, once.
    ASSERT_NO_FATAL_FAILURE(signIn(7));
    EXPECT_EQ(holds(""), "forwards of 7");
    EXPECT_EQ(holds(".back"), "older forwards of 7");
    EXPECT_EQ(holds(".rejected"), "rejected of 7");
    EXPECT_EQ(FakeCore::instance().callsTo("RestoreData").size(), 1u);
    ASSERT_NO_FATAL_FAILURE(signIn(7));
    EXPECT_TRUE(FakeCore::instance().callsTo("RestoreData").empty());

    // 7 signs out: its forwards end, copies included. Then 8 finds its own.
    data.logout();
    waitForCoreOrder();
    write("", "null");
    EXPECT_EQ(holds(".back"), "-");
    EXPECT_EQ(holds(".rejected"), "-");
    ASSERT_NO_FATAL_FAILURE(signIn(8));
    EXPECT_EQ(holds(""), "forwards of 8");
    EXPECT_EQ(holds(".back"), "older forwards of 8");
    EXPECT_EQ(holds(".rejected"), "-");
    EXPECT_EQ(FakeCore::instance().callsTo("RestoreData").size(), 1u);
}

// A sign-in after an expiry restores once. While forwards are kept for an
// expired session, the restore the sign-in starts waits for the account's
// record, which says whether they are this account's: once it comes (or
// cannot be had), the one restore is made, of the account's kept forwards
// or of the data file as it is.
TEST_F(DataStoreTest, ASignInAfterAnExpiryRestoresOnce) {
    const std::filesystem::path dataFile = core.coreSQPath().toStdString();
    auto account = [](int64_t id) {
        models::AuthUser user;
        user.id = id;
        return user;
    };
    const struct {
        const char* who;
        service::Outcome<models::AuthUser> record;
        const char* restored;
    } cases[] = {
        {"the same account", account(7), "forwards of 7"},
        {"another account", account(8), "null"},
        {"an account whose record cannot be had",
         Unexpected{service::ServiceError{service::TransportError{1, "Connection refused", false}}}, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // Account 7 signs in, forwards, and its session expires.
        ASSERT_TRUE(platform::writePrivateFile(dataFile, "forwards of 7"));
        saveDemoSignIn();
        data.pushAuthToCore();
        data.setUser(account(7));
        data.sessionExpired();
        waitForCoreOrder();
        ASSERT_TRUE(platform::writePrivateFile(dataFile, "null"));  // as the real core leaves it
        FakeCore::instance().reset();
        const qsizetype linesBefore = outputLines().size();

        // A sign-in as the sign-in card makes it: the tokens to the core,
        // then the account's record. The calls' lines are debug lines.
        kit::KitConsole::setDebugLinesWanted(true);
        saveDemoSignIn();
        data.pushAuthToCore();
        waitForCoreOrder();
        data.applyUserInfo(c.record, data.session());
        waitForCoreOrder();
        kit::KitConsole::setDebugLinesWanted(false);
        EXPECT_EQ(FakeCore::instance().callsTo("RestoreData").size(), 1u);
        EXPECT_EQ(outputLines().mid(linesBefore).filter(QStringLiteral("[Core] restoreData")).size(), 1);
        EXPECT_EQ(platform::readWholeFile(dataFile).value_or("-"), c.restored);

        // A sign-out of the user's own ends it, and what was kept for it.
        data.logout();
        waitForCoreOrder();
    }
}

// Whose forwards they are cannot be told from a record without an id or an
// e-mail: nothing is kept, so nothing can reach another account, and the
// user hears that the forwards are lost. A kept account's forwards stay.
TEST_F(DataStoreTest, AnExpiryOfAnAccountWithoutIdOrEmailKeepsNothingAndSaysSo) {
    const std::string dataFile = core.coreSQPath().toStdString();
    const auto kept = kept_forwards::keptFile(core.coreSQPath(), QStringLiteral("id:7"));
    ASSERT_TRUE(platform::writePrivateFile(kept, "forwards of 7"));
    ASSERT_TRUE(platform::writePrivateFile(std::filesystem::path(dataFile), "forwards of someone"));
    ASSERT_TRUE(platform::writePrivateFile(std::filesystem::path(dataFile + ".back"), "older forwards of someone"));
    saveDemoSignIn();
    data.setUser(models::AuthUser{});
    data.sessionExpired();
    waitForCoreOrder();
    ASSERT_TRUE(waitUntil([&] { return !events.named(notification::needShowAlert).empty(); }));
    EXPECT_EQ(events.named(notification::needShowAlert)[0].value(notification::key::msg).value<ToashMessage>().message,
              L10n::Global::sessionExpired() + QStringLiteral(" ") + AppDataManager::forwardsNotKeptText());
    EXPECT_TRUE(outputLines().contains(QStringLiteral(
        "The forwards of the expired session could not be kept: the account's record names no id or e-mail")));
    EXPECT_FALSE(std::filesystem::exists(dataFile + ".back"));
    size_t keptFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dataFile).parent_path())) {
        keptFiles += entry.path().filename().string().rfind("CORESQ.kept", 0) == 0;
    }
    EXPECT_EQ(keptFiles, 1u) << "only 7's";
    EXPECT_EQ(platform::readWholeFile(kept).value_or("-"), "forwards of 7");
}

// A data file kept by an earlier version, one for whichever account expired
// last with its owner in the settings, is that owner's like any other.
TEST_F(DataStoreTest, AKeptFileOfAnEarlierVersionComesBackToItsOwner) {
    const std::string dataFile = core.coreSQPath().toStdString();
    ASSERT_TRUE(platform::writePrivateFile(std::filesystem::path(dataFile + ".kept"), "forwards of 7"));
    settings::write(settings::keptForwardsOwner, QStringLiteral("id:7"));
    models::AuthUser seven;
    seven.id = 7;
    saveDemoSignIn();
    ASSERT_TRUE(data.applyUserInfo(seven, data.session()));
    waitForCoreOrder();
    EXPECT_EQ(platform::readWholeFile(std::filesystem::path(dataFile)).value_or("-"), "forwards of 7");
    EXPECT_EQ(FakeCore::instance().callsTo("RestoreData").size(), 1u);
    EXPECT_EQ(settings::read(settings::keptForwardsOwner), QString());
}

TEST_F(DataStoreTest, ARestoreCompletionStartsTheLocalApiInCoreOrderOnTheSavedPort) {
    saveDemoSignIn();
    SocketPacketHandler::shared().setRestoreCompletion([this] { data.startLocalApiAfterRestore(); });
    struct Case {
        std::optional<qint64> stored;
        int64_t started;
    };
    for (const Case& c : {Case{std::nullopt, 10101}, Case{0, 10101}, Case{12345, 12345}}) {
        SZantaroCore::shared().stopHttp();  // each case begins with the API stopped
        FakeCore::instance().reset();
        if (c.stored) settings::write(settings::httpPort, *c.stored);
        // A core call that holds the queue (a probe the core is slow to answer)
        // holds the start too, and the window with it never.
        FakeCore::instance().holdCheckFreePort(true);
        runInCoreOrder([] { SZantaroCore::shared().checkFreePort(60000); });
        SocketPacketHandler::shared().handlePacket({}, PacketType::RestoreCompleted);
        test::spin(50ms);
        EXPECT_TRUE(FakeCore::instance().callsTo("StartHTTP").empty());
        FakeCore::instance().holdCheckFreePort(false);
        waitForCoreOrder();
        const auto starts = FakeCore::instance().callsTo("StartHTTP");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].numbers[0], c.started);
    }
}

// The sign-in starts the local API and the restore completion follows: a
// second start would close the API's socket and open it again, and a script
// that has just reached the API would be refused in between.
TEST_F(DataStoreTest, ARestoreCompletionLeavesTheApiTheSignInStartedServing) {
    saveDemoSignIn();
    settings::write(settings::httpPort, 12345);
    SocketPacketHandler::shared().setRestoreCompletion([this] { data.startLocalApiAfterRestore(); });
    data.pushAuthToCore();
    waitForCoreOrder();
    ASSERT_EQ(FakeCore::instance().callsTo("StartHTTP").size(), 1u);

    SocketPacketHandler::shared().handlePacket({}, PacketType::RestoreCompleted);
    waitForCoreOrder();
    EXPECT_EQ(FakeCore::instance().callsTo("StartHTTP").size(), 1u);

    // Moved to another port since: the completion starts it on the saved one.
    settings::write(settings::httpPort, 12346);
    SocketPacketHandler::shared().handlePacket({}, PacketType::RestoreCompleted);
    waitForCoreOrder();
    ASSERT_EQ(FakeCore::instance().callsTo("StartHTTP").size(), 2u);
    EXPECT_EQ(FakeCore::instance().callsTo("StartHTTP")[1].numbers[0], 12346);

    // A start on its own port that the core refused let the API go: the next
    // completion starts it again.
    FakeCore::instance().setResult("StartHTTP", 0);
    runInCoreOrder([] { SZantaroCore::shared().startHttp(12346); });
    waitForCoreOrder();
    FakeCore::instance().setResult("StartHTTP", 1);
    SocketPacketHandler::shared().handlePacket({}, PacketType::RestoreCompleted);
    waitForCoreOrder();
    EXPECT_EQ(FakeCore::instance().callsTo("StartHTTP").size(), 4u);
}

TEST_F(DataStoreTest, ASignOutRacingARestoreCompletionLeavesTheLocalApiStopped) {
    saveDemoSignIn();
    data.pushAuthToCore();
    waitForCoreOrder();
    SocketPacketHandler::shared().setRestoreCompletion([this] { data.startLocalApiAfterRestore(); });

    for (bool completionFirst : {true, false}) {
        saveDemoSignIn();
        FakeCore::instance().reset();
        FakeCore::instance().holdCheckFreePort(true);
        runInCoreOrder([] { SZantaroCore::shared().checkFreePort(60000); });
        if (completionFirst) SocketPacketHandler::shared().handlePacket({}, PacketType::RestoreCompleted);
        data.logout();
        if (!completionFirst) SocketPacketHandler::shared().handlePacket({}, PacketType::RestoreCompleted);
        FakeCore::instance().holdCheckFreePort(false);
        waitForCoreOrder();
        // Whatever the order, the last word is the sign-out's: no token in
        // the core and the API stopped.
        EXPECT_EQ(coreCallsWithout({"CheckFreePort"}),
                  (std::vector<std::string>{"SetAPIToken", "StopHTTP", "StopAll"}))
            << (completionFirst ? "completion first" : "sign-out first");
        EXPECT_EQ(FakeCore::instance().callsTo("SetAPIToken").back().texts[0].text, "");
    }
}

TEST_F(DataStoreTest, TheIpFormatIsKeptWhenItNamesAnAddressOfTheMachineAndResetOtherwise) {
    const QStringList addresses = AppSetting::localIPv4Addresses();
    ASSERT_FALSE(addresses.isEmpty());
    struct Case {
        QString saved;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"", ""},  // the default "127.0.0.1:%d" names loopback
        {"127.0.0.1:%d", "127.0.0.1:%d"},
        {addresses.first() + ":%d", addresses.first() + ":%d"},
        {"198.51.100.254:%d", addresses.first() + ":%d"},
        // One that merely begins with an address of the machine names another.
        {addresses.first() + "2:%d", addresses.first() + ":%d"},
    };
    for (const auto& c : cases) {
        settings::write(settings::ipFormat, c.saved);
        data.applyIpFormat();
        // The file itself: an empty format reads as the default, and stays empty.
        const QSettings file(settings::filePath(), QSettings::IniFormat);
        EXPECT_EQ(file.value(QLatin1String(settings::ipFormat.key)).toString(), c.expected) << c.saved.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return events.named(notification::onUpdateListIp).size() == cases.size(); }));
    EXPECT_EQ(data.lastIPS, addresses);
}

TEST_F(DataStoreTest, ThePlansNarrowToTheAccountsFromTheLastPlanListAndSetTheDigitCount) {
    auto plan = [](int64_t id, const char* name) {
        models::PlanUser entry;
        entry.id = id;
        entry.name = name;
        return entry;
    };
    auto held = [](int64_t planId, int64_t ips) {
        models::PlanUser entry;
        entry.planId = planId;
        entry.numberOfIps = ips;
        entry.colorCode = "#123456";
        return entry;
    };
    data.setPlanCache(models::PlanResult{std::vector{plan(1, "Basic"), plan(2, "Premium"), plan(3, "Static")}});
    data.listPlan = data.planCache()->plans.value();

    models::AuthUser premium;
    premium.plans = std::vector{held(2, 12345)};
    data.applyPlans(premium);
    ASSERT_EQ(data.listPlan.size(), 1u);
    EXPECT_EQ(data.listPlan[0].id, 2);
    EXPECT_EQ(data.listPlan[0].name, "Premium");
    EXPECT_EQ(data.listPlan[0].numberOfIps, 12345);
    EXPECT_EQ(events.named(notification::onRefreshUserInfo).size(), 1u);

    // Another account's plans are found although the last narrowing dropped them.
    models::AuthUser basic;
    basic.plans = std::vector{held(1, 50)};
    data.applyPlans(basic);
    ASSERT_EQ(data.listPlan.size(), 1u);
    EXPECT_EQ(data.listPlan[0].name, "Basic");

    models::AuthUser none;
    none.plans = std::vector{held(9, 7)};
    data.applyPlans(none);
    EXPECT_TRUE(data.listPlan.empty());
}

TEST_F(DataStoreTest, TheUserRecordComesFromTheServiceAndIsSaved) {
    data.requestUserInfo();  // signed out: nothing is asked
    test::spin(100ms);
    EXPECT_TRUE(testbed.requestLog().forPath("/shared/module_account/v1/getInfo").empty());

    saveDemoSignIn();
    data.setPlanCache(models::PlanResult{std::vector<models::PlanUser>{}});
    data.requestUserInfo();
    ASSERT_TRUE(waitUntil([&] { return data.userInfo.has_value(); }));
    EXPECT_EQ(data.userInfo->email, testbed.demoAccount().email);
    EXPECT_EQ(data.user()->email, testbed.demoAccount().email);
    EXPECT_EQ(savedUser()->email, testbed.demoAccount().email);
    const QStringList lines = outputLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& line) { return line.startsWith(QStringLiteral("INFO: ")); }));
}

// A reply that arrives after the sign-out belongs to the account that left.
TEST_F(DataStoreTest, AUserRecordArrivingAfterTheSignOutIsDropped) {
    saveDemoSignIn();
    testbed::RestRule late;
    late.path = "/shared/module_account/v1/getInfo";
    late.kind = testbed::RestRule::Kind::Normal;
    late.delay = 500ms;
    testbed.faults().addRestRule(late);
    data.requestUserInfo();
    // Sent with the account's token; the service holds the reply back.
    ASSERT_TRUE(waitUntil([&] { return !testbed.requestLog().forPath(late.path).empty(); }));
    data.logout();
    test::spin(1500ms);
    EXPECT_FALSE(data.userInfo.has_value());
    EXPECT_FALSE(savedUser().has_value());
    EXPECT_TRUE(outputLines().filter(QStringLiteral("INFO: ")).isEmpty());
}

TEST_F(DataStoreTest, TheVersionReplyIsCachedAndForgottenInItsFile) {
    models::AppVersionResult version;
    version.latestVersions = std::vector<models::VersionModel>{models::VersionModel{}};
    version.latestVersions->front().versionCode = "7";
    data.setAppVersion(version);
    ASSERT_TRUE(waitUntil([] { return savedVersion().has_value(); }));
    EXPECT_EQ(data.appVersion()->latestVersions->front().versionCode, "7");
    data.setAppVersion(std::nullopt);
    ASSERT_TRUE(waitUntil([] { return !savedVersion().has_value(); }));
}

}  // namespace
}  // namespace zantaro::shell
