// The start-up sequence against the recording fake core and the testbed:
// the exact order in which the core is set up for a fresh install and for a
// signed-in user, the saved proxy authentication, the login item, the
// periodic requests and what each reply changes.
#include "shell/window/app_delegate.h"

#include "app/shell/app_fixture.h"
#include "app/shell/silent_keyring.h"
#include "kit/base/kit_console.h"
#include "login_item.h"
#include "private_file.h"
#include "shell/base/notification_names.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/settings/system_setting.h"

#include "testbed/rest/app_routes.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace zantaro::shell {
namespace {

using test::FakeCore;
using test::waitUntil;
using namespace std::chrono_literals;
namespace paths = testbed::paths;

// Calls that the start-up's network replies and table rebuilds make at their
// own pace; the start-up's own order is what remains.
// The port table's probes (the range, and the forward list for forwards outside it)
// and the country code run beside the start-up's ordered calls.
const std::vector<std::string> AsyncCalls = {"SetClientCountryCode", "IsIntanceRuning", "CheckFreePort",
                                             "GetListForward"};

// One per process and never freed: replies may arrive after a test body has
// ended, as they may in the application.
AppDelegate& processDelegate() {
    static auto* delegate = new AppDelegate;
    return *delegate;
}

class StartUpTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        delegate.resetForTesting();
        // An installed application with its login launcher beside it.
        std::filesystem::create_directories(home.path() / "bin");
        std::ofstream(launcherPath()) << "#!/bin/sh\n";
        std::filesystem::permissions(launcherPath(), std::filesystem::perms::owner_all);
        delegate.setExecutableForTesting(QString::fromStdString((home.path() / "bin" / "zantaro").string()));
        FakeCore::instance().setConnectOnComunicate(true);
    }

    // The delegate outlives the test; a clock a test gave it reads the test's locals.
    void TearDown() override {
        delegate.resetForTesting();
        AppTest::TearDown();
    }

    std::string launcherPath() const { return (home.path() / "bin" / "zantaro-launcher").string(); }

    // Launches and waits until the start-up's core calls and its first
    // replies are in.
    void launch() {
        delegate.applicationDidFinishLaunching();
        waitForCoreOrder();
        ASSERT_TRUE(waitUntil([&] {
            return callCount("SetClientCountryCode") > 0 && GlobalAppStates::shared().onAppReady() &&
                   AppDataManager::shared().promotionResult.has_value();
        }));
        waitForCoreOrder();
    }

    void failNext(const char* path, int times = 1) {
        testbed::RestRule rule;
        rule.path = path;
        rule.times = times;
        rule.kind = testbed::RestRule::Kind::EnvelopeError;
        rule.status = 500;
        testbed.faults().addRestRule(rule);
    }

    // A sign-in saved in the keyring, which falls silent before the start.
    void launchWithTheSavedSignInUnread(test::SilentKeyring& silent) {
        silent.saveSignInThenFallSilent(testbed.demoAccount().accessToken, testbed.demoAccount().refreshToken);
        ASSERT_TRUE(silent.keyring.holds(test::SilentKeyring::accessKey()));
        launch();
        ASSERT_FALSE(GlobalAppStates::shared().isLogin());
        ASSERT_EQ(callCount("SetAPIToken"), 0u);
    }

    AppDelegate& delegate = processDelegate();
};

TEST_F(StartUpTest, AFreshInstallGetsTheSettingsAndTheChannelButNoTokenAndNoLocalApi) {
    launch();
    EXPECT_EQ(coreCallsWithout(AsyncCalls),
              (std::vector<std::string>{"SetSaveFile", "SetSetting", "Comunicate", "SetNewProtocol", "EnableAutoRenew",
                                        "SetRenewSetting"}));
    const auto calls = FakeCore::instance().calls();
    auto call = [&](const std::string& name) {
        return *std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.name == name; });
    };
    EXPECT_EQ(call("SetNewProtocol").numbers, std::vector<int64_t>{1});
    EXPECT_EQ(call("SetSaveFile").texts[0].text, SZantaroCore::shared().coreSQPath().toStdString());
    EXPECT_EQ(call("SetSetting").numbers, (std::vector<int64_t>{60000, 20}));
    EXPECT_EQ(call("SetSetting").texts[0].text, ":%d");
    EXPECT_EQ(call("SetSetting").texts[1].text, "http");
    EXPECT_EQ(call("SetSetting").texts[2].text, "sock");
    EXPECT_EQ(call("Comunicate").numbers, std::vector<int64_t>{TcpSocketServer::shared().port()});
    EXPECT_EQ(call("Comunicate").texts[0].text, SocketPacketHandler::shared().token().toStdString());
    EXPECT_EQ(call("EnableAutoRenew").numbers, std::vector<int64_t>{0});
    EXPECT_EQ(call("SetRenewSetting").numbers, (std::vector<int64_t>{50, 0}));
    EXPECT_EQ(call("SetClientCountryCode").texts[0].text, "US");

    // The core connected back and proved the run's token.
    ASSERT_TRUE(waitUntil([] { return TcpSocketServer::shared().hasClient(); }));
    EXPECT_TRUE(outputLines().contains(QStringLiteral("update setting")));
    EXPECT_FALSE(std::filesystem::exists(platform::loginItemPath()));  // the login item is off
    // Signed out, the port table is still built for the saved range.
    EXPECT_TRUE(waitUntil([] { return SZantaroState::shared().portStates().size() == 20; }));
}

TEST_F(StartUpTest, ASignedInUserGetsTheTokensThenTheRestoreAndTheLocalApiAfterTheRefreshLimits) {
    saveDemoSignIn();
    settings::write(settings::authProxy, true);
    settings::write(settings::authProxyUser, QStringLiteral("local-user"));
    platform::SecretsStore::shared().write(QString::fromLatin1(settings::authProxyPasswordKey), "local-pass");
    settings::write(settings::autoRefresh, true);
    settings::write(settings::refreshTime, 30);
    settings::write(settings::limitRefresh, -1);
    settings::write(settings::httpPort, 10202);
    settings::write(settings::legacyProtocol, true);  // chosen by a shortcut in the run before
    launch();

    EXPECT_EQ(coreCallsWithout(AsyncCalls),
              (std::vector<std::string>{"SetSaveFile", "SetSetting", "Comunicate", "SetAPIHostURL", "SetAPIToken",
                                        "SetNewProtocol", "EnableAutoRenew", "SetRenewSetting", "UpdateAuth",
                                        "RestoreData", "StartHTTP"}));
    EXPECT_EQ(FakeCore::instance().callsTo("SetAPIToken")[0].texts[0].text, testbed.demoAccount().accessToken);
    EXPECT_EQ(FakeCore::instance().callsTo("EnableAutoRenew")[0].numbers, std::vector<int64_t>{1});
    EXPECT_EQ(FakeCore::instance().callsTo("SetRenewSetting")[0].numbers, (std::vector<int64_t>{30, -1}));
    EXPECT_EQ(FakeCore::instance().callsTo("SetNewProtocol")[0].numbers, std::vector<int64_t>{1});
    const auto auth = FakeCore::instance().callsTo("UpdateAuth")[0];
    EXPECT_EQ(auth.numbers, std::vector<int64_t>{1});
    EXPECT_EQ(auth.texts[0].text, "local-user");
    EXPECT_EQ(auth.texts[1].text, "local-pass");
    EXPECT_EQ(FakeCore::instance().callsTo("StartHTTP")[0].numbers, std::vector<int64_t>{10202});
    EXPECT_TRUE(outputLines().contains(QStringLiteral("update auth proxy")));
    // The password never reaches a log line.
    for (const auto& line : outputLines())
        EXPECT_FALSE(line.contains(QStringLiteral("local-pass"))) << line.toStdString();

    // A second after the hand-over the port table is rebuilt; the core's
    // restore completion over the channel rebuilds it again.
    ASSERT_TRUE(waitUntil([&] { return callCount("IsIntanceRuning") == 20; }, 3s));
    ASSERT_TRUE(waitUntil([] { return TcpSocketServer::shared().hasClient(); }));
    FakeCore::instance().channel().send(5, "");
    ASSERT_TRUE(waitUntil([&] { return callCount("IsIntanceRuning") == 40; }));
}

// The core reports a failed start of the local API on the app channel as
// well; the start-up leaves that report to the local API service, which
// told the user already.
TEST_F(StartUpTest, TheCoresReportOfAFailedLocalApiStartAddsNoSecondToast) {
    SocketPacketHandler::shared().setApiStartErrorsTold({});
    saveDemoSignIn();
    FakeCore::instance().setResult("StartHTTP", 0);
    launch();
    const auto toasts = [&] { return events.named(QString::fromLatin1(notification::needShowAlert)).size(); };
    ASSERT_TRUE(waitUntil([&] { return toasts() == 1; }));
    ASSERT_TRUE(waitUntil([] { return TcpSocketServer::shared().hasClient(); }));
    FakeCore::instance().channel().send(static_cast<uint8_t>(PacketType::HttpStartError), "HTTP Start error");
    test::spin(200ms);
    EXPECT_EQ(toasts(), 1u);
}

TEST_F(StartUpTest, AProxyAuthenticationWithoutPasswordIsTurnedOffAndNotHandedOver) {
    settings::write(settings::authProxy, true);
    settings::write(settings::authProxyUser, QStringLiteral("local-user"));
    launch();
    EXPECT_EQ(callCount("UpdateAuth"), 0u);
    EXPECT_FALSE(settings::read(settings::authProxy));
    EXPECT_TRUE(outputLines().contains(QStringLiteral("update setting")));
}

// A keyring that has not answered is never "no password": the switch stays
// as the user left it, the core asks the ports' clients for a login none of
// them has, the read is made again, and once the keyring answers the core
// gets the saved login.
TEST_F(StartUpTest, AKeyringSilentAtStartKeepsTheLoginOnAndLetsNoClientInUntilItAnswers) {
    test::SilentKeyring silent;
    silent.saveLoginThenFallSilent(QStringLiteral("local-user"), "local-pass");
    ASSERT_TRUE(silent.holdsPassword()) << "the password went to the file, not the keyring";
    launch();

    EXPECT_TRUE(settings::read(settings::authProxy)) << "the switch was saved as off";
    auto auth = FakeCore::instance().callsTo("UpdateAuth");
    ASSERT_EQ(auth.size(), 1u) << "the core was not told to ask for a login";
    EXPECT_EQ(auth[0].numbers, std::vector<int64_t>{1});
    const std::string waitUser = auth[0].texts[0].text;
    const std::string waitPassword = auth[0].texts[1].text;
    EXPECT_GE(waitUser.size(), 32u);
    EXPECT_GE(waitPassword.size(), 32u);
    EXPECT_NE(waitUser, "local-user");
    EXPECT_NE(waitPassword, "local-pass");
    EXPECT_TRUE(ProxyLoginWait::shared().waiting());

    // Asked again while it stays silent: the core keeps the wait's login and
    // the terminal said so once.
    const int readsBefore = silent.passwordReads();
    ASSERT_TRUE(waitUntil([&] { return silent.passwordReads() >= readsBefore + 3; }, 5s));
    EXPECT_EQ(callCount("UpdateAuth"), 1u);
    const auto waitLines = [&] {
        return outputLines().filter(QStringLiteral("proxy login waits for the keyring")).size();
    };
    EXPECT_EQ(waitLines(), 1);
    EXPECT_FALSE(outputLines().contains(QStringLiteral("update auth proxy")));

    silent.keyring.setAnswering(true);
    ASSERT_TRUE(waitUntil([&] { return callCount("UpdateAuth") == 2; }, 5s)) << "the login was never handed over";
    auth = FakeCore::instance().callsTo("UpdateAuth");
    EXPECT_EQ(auth[1].numbers, std::vector<int64_t>{1});
    EXPECT_EQ(auth[1].texts[0].text, "local-user");
    EXPECT_EQ(auth[1].texts[1].text, "local-pass");
    EXPECT_TRUE(waitUntil([] { return !ProxyLoginWait::shared().waiting(); }));
    EXPECT_TRUE(waitUntil([&] { return outputLines().contains(QStringLiteral("update auth proxy")); }));
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(waitLines(), 1);
    // Neither login reaches a line.
    for (const auto& line : outputLines()) {
        for (const std::string& secret : {waitUser, waitPassword, std::string("local-pass")})
            EXPECT_FALSE(line.contains(QString::fromStdString(secret))) << line.toStdString();
    }
}

// A keyring that answers nothing at a start (a prompt nobody answers, a
// paused daemon): the start reads the tokens and the proxy login side by
// side and waits for them one keyring limit in all; the login's wait is in
// force before the window would show, and no ordered core call waits for
// the keyring: the core gets the wait's login at once. Once the user
// unlocks the keyring the saved login and sign-in come.
TEST_F(StartUpTest, AKeyringThatAnswersNothingCostsTheStartOneLimitAndHoldsUpNoCoreCall) {
    using Clock = std::chrono::steady_clock;
    test::SilentKeyring silent;
    silent.saveSignInThenFallSilent(testbed.demoAccount().accessToken, testbed.demoAccount().refreshToken);
    silent.keyring.setAnswering(true);
    silent.saveLoginThenFallSilent(QStringLiteral("local-user"), "local-pass");
    ASSERT_TRUE(silent.holdsPassword());
    ASSERT_TRUE(silent.keyring.holds(test::SilentKeyring::refreshKey()));
    silent.hang();

    const auto started = Clock::now();
    delegate.applicationDidFinishLaunching();
    const auto startTook = Clock::now() - started;
    EXPECT_LT(startTook, platform::SecretsStore::KeyringLimit * 3 / 2)
        << "the start waited " << std::chrono::duration_cast<std::chrono::milliseconds>(startTook).count()
        << " ms for the keyring";
    EXPECT_TRUE(ProxyLoginWait::shared().waiting()) << "the wait was not in force when the window would show";
    EXPECT_FALSE(GlobalAppStates::shared().isLogin());
    EXPECT_TRUE(waitForCoreOrder(platform::SecretsStore::KeyringLimit / 2))
        << "an ordered core call waited for the keyring";
    auto auth = FakeCore::instance().callsTo("UpdateAuth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].numbers, std::vector<int64_t>{1});
    EXPECT_NE(auth[0].texts[0].text, "local-user");
    EXPECT_EQ(silent.keyring.prompts(), 1);
    EXPECT_TRUE(settings::read(settings::authProxy));

    silent.keyring.unlockAtPrompts();
    ASSERT_TRUE(waitUntil([&] { return callCount("UpdateAuth") == 2; }, 20s)) << "the login was never handed over";
    auth = FakeCore::instance().callsTo("UpdateAuth");
    EXPECT_EQ(auth[1].texts[0].text, "local-user");
    EXPECT_EQ(auth[1].texts[1].text, "local-pass");
    EXPECT_TRUE(waitUntil([] { return GlobalAppStates::shared().isLogin(); }, 20s))
        << "the saved sign-in was not taken up";
}

// A keyring that answers that it holds no password is a real absence: the
// switch goes off as it does without a keyring.
TEST_F(StartUpTest, AKeyringThatAnswersWithoutThePasswordTurnsTheSwitchOff) {
    test::SilentKeyring keyring;
    settings::write(settings::authProxy, true);
    settings::write(settings::authProxyUser, QStringLiteral("local-user"));
    launch();
    EXPECT_GT(keyring.passwordReads(), 0);
    EXPECT_EQ(callCount("UpdateAuth"), 0u);
    EXPECT_FALSE(settings::read(settings::authProxy));
    EXPECT_FALSE(ProxyLoginWait::shared().waiting());
    EXPECT_TRUE(outputLines().filter(QStringLiteral("proxy login waits for the keyring")).isEmpty());
}

// A saved sign-in the keyring leaves unanswered at start: the window shows
// none, and what asks for the tokens afterwards (a screen, a refresh) never
// waits for the keyring nor takes the unread tokens for none.
TEST_F(StartUpTest, ATokenUnreadAtStartIsAskedForOffTheInterfaceThread) {
    test::SilentKeyring silent;
    ASSERT_NO_FATAL_FAILURE(launchWithTheSavedSignInUnread(silent));
    const auto key = test::SilentKeyring::accessKey();
    const auto interfaceThread = std::this_thread::get_id();
    const int readsHere = silent.keyring.readsOn(key, interfaceThread);
    const int reads = silent.keyring.reads(key);
    EXPECT_FALSE(AppDataManager::shared().accessToken());
    // Asked again, as the screens keep asking.
    ASSERT_TRUE(waitUntil([&] {
        AppDataManager::shared().accessToken();
        return silent.keyring.reads(key) > reads;
    })) << "the token was not asked again";
    EXPECT_EQ(silent.keyring.readsOn(key, interfaceThread), readsHere);
    EXPECT_FALSE(GlobalAppStates::shared().isLogin());
}

TEST_F(StartUpTest, ASavedSignInTheKeyringGivesAfterTheStartIsTakenUpWithoutARestart) {
    test::SilentKeyring silent;
    ASSERT_NO_FATAL_FAILURE(launchWithTheSavedSignInUnread(silent));
    silent.keyring.setAnswering(true);
    // Nothing asks for a token meanwhile, as in a window left alone.
    ASSERT_TRUE(waitUntil([] { return GlobalAppStates::shared().isLogin(); })) << "the saved sign-in was not taken up";
    ASSERT_TRUE(waitUntil([&] { return callCount("SetAPIToken") > 0; }));
    const auto handed = FakeCore::instance().callsTo("SetAPIToken").back();
    EXPECT_EQ(handed.texts[0].text, testbed.demoAccount().accessToken);
    EXPECT_EQ(handed.texts[1].text, testbed.demoAccount().refreshToken);
    EXPECT_EQ(events.named(QString::fromLatin1(notification::onLogin)).size(), 1u);
    EXPECT_EQ(outputLines().filter(QStringLiteral("the keyring gave the saved sign-in")).size(), 1);
}

TEST_F(StartUpTest, ARefreshWhileTheRefreshTokenIsUnreadKeepsTheSessionAndTheSavedSignIn) {
    test::SilentKeyring silent;
    ASSERT_NO_FATAL_FAILURE(launchWithTheSavedSignInUnread(silent));
    std::optional<service::Outcome<bool>> renewed;
    service::APIServiceManager::shared().refreshToken().subscribe(
        [&](service::Outcome<bool> outcome) { renewed = std::move(outcome); });
    ASSERT_TRUE(waitUntil([&] { return renewed.has_value(); }));
    EXPECT_FALSE(*renewed && **renewed);
    EXPECT_TRUE(testbed.requestLog().forPath(paths::RefreshTokens).empty()) << "an empty refresh token was sent";
    // Whatever the refusal set going has run.
    QCoreApplication::sendPostedEvents();
    waitForCoreOrder();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(events.named(QString::fromLatin1(notification::onLogout)).empty()) << "the session was ended";

    // What the next start reads still holds the saved sign-in.
    service::TokenRecords::waitForSaves();
    silent.keyring.setAnswering(true);
    for (const auto& key : {test::SilentKeyring::accessKey(), test::SilentKeyring::refreshKey()}) {
        EXPECT_EQ(platform::SecretsStore::shared().readChecked(key).status, platform::SecretRead::Status::Found)
            << key.toStdString();
    }
}

TEST_F(StartUpTest, TheTerminalGetsOneShortLinePerEventAndWholeRepliesOnlyWhenDebugging) {
    kit::KitConsole::setDebugLinesWanted(false);
    launch();
    saveDemoSignIn();
    AppDataManager::shared().requestUserInfo();
    ASSERT_TRUE(waitUntil([&] { return AppDataManager::shared().userInfo.has_value(); }));
    const auto replyDumps = [&] {
        QStringList dumps;
        for (const QString& line : outputLines())
            if (line.contains(QStringLiteral("{\"")) || line.contains(QStringLiteral("[{")) ||
                line.startsWith(QStringLiteral("[DEBUG-OJB]")))
                dumps << line;
        return dumps;
    };
    EXPECT_TRUE(replyDumps().isEmpty()) << replyDumps().join(u'\n').left(2000).toStdString();
    for (const char* summary : {"VERSION: ", "PROMOTION: ", "INFO: ", "LIST ITEM: "})
        EXPECT_FALSE(outputLines().filter(QString::fromLatin1(summary)).isEmpty()) << summary;

    // Asked for, the whole reply follows its line.
    kit::KitConsole::setDebugLinesWanted(true);
    delegate.requestVersion();
    EXPECT_TRUE(waitUntil([&] { return !outputLines().filter(QStringLiteral("VERSION RES: {")).isEmpty(); }));
    kit::KitConsole::setDebugLinesWanted(false);
}

TEST_F(StartUpTest, TheLoginItemFollowsTheSettingAtEveryStart) {
    settings::write(settings::autoLaunch, true);
    launch();
    const auto entry = platform::readWholeFile(platform::loginItemPath());
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find("Exec=\"" + launcherPath() + "\"\n"), std::string::npos);

    settings::write(settings::autoLaunch, false);
    delegate.setLoginItem();  // as the next start does
    EXPECT_FALSE(std::filesystem::exists(platform::loginItemPath()));
}

TEST_F(StartUpTest, ALaunchAtLoginChangeIsStoredAndTakesEffectAtOnce) {
    launch();
    auto& setting = SystemSetting::shared();
    int changes = 0;
    const auto counting = QObject::connect(&setting, &SystemSetting::launchAtLoginChanged, [&] { ++changes; });
    ASSERT_FALSE(std::filesystem::exists(platform::loginItemPath()));

    EXPECT_TRUE(setting.setLaunchAtLogin(true));
    EXPECT_TRUE(settings::read(settings::autoLaunch));
    EXPECT_TRUE(setting.launchAtLogin());
    const auto entry = platform::readWholeFile(platform::loginItemPath());
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find("Exec=\"" + launcherPath() + "\"\n"), std::string::npos);

    EXPECT_TRUE(setting.setLaunchAtLogin(false));
    EXPECT_FALSE(settings::read(settings::autoLaunch));
    EXPECT_FALSE(std::filesystem::exists(platform::loginItemPath()));
    EXPECT_EQ(changes, 2);
    QObject::disconnect(counting);
}

TEST_F(StartUpTest, TheRepliesFillTheStoresAndTellTheScreens) {
    saveDemoSignIn();
    launch();
    auto& data = AppDataManager::shared();
    auto& states = GlobalAppStates::shared();
    EXPECT_TRUE(states.onAppReady());
    EXPECT_FALSE(states.onOpenAppError());
    EXPECT_FALSE(states.isShowLoading());
    EXPECT_EQ(states.planSelectedId(), 1);
    EXPECT_EQ(events.named(notification::onGetPlanSuccess).size(), 1u);
    ASSERT_TRUE(data.planCache());
    EXPECT_EQ(data.planCache()->plans->size(), 3u);
    // The plan reply stays in the reply cache for five minutes.
    EXPECT_TRUE(service::CacheConfig::hasCachedReply(
        service::APIServiceManager::shared().build(service::APIService::getPlan()).url.toString(QUrl::FullyEncoded)));

    ASSERT_TRUE(waitUntil([&] { return data.userInfo.has_value(); }));  // asked after the plans
    EXPECT_EQ(data.listPlan.size(), 3u);
    EXPECT_EQ(data.userIp->ip, "203.0.113.77");
    EXPECT_EQ(events.named(notification::onRefreshUserIp).size(), 1u);
    EXPECT_EQ(data.promotionResult->promotions->size(), 2u);
    EXPECT_EQ(events.named(notification::onRefreshPromotion).size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return data.appVersion().has_value(); }));
    // The testbed's versions against this build's number: those above it
    // count, and its forced version forces an update only when it is newer.
    const qint64 build = AppSetting::shared().buildNumber().toLongLong();
    int newer = 0;
    for (const char* code : {"120", "110", "100"}) newer += QByteArray(code).toLongLong() > build ? 1 : 0;
    EXPECT_EQ(events.named(notification::isShowForceUpdate).size(), build < 100 ? 1u : 0u);
    EXPECT_EQ(data.totalVersion, newer);
    // The refund list of an earlier run is gone.
    ASSERT_TRUE(data.proxyRefundError());
    EXPECT_TRUE(data.proxyRefundError()->proxies->empty());
}

TEST_F(StartUpTest, AFailedPlanRequestFallsBackToTheSavedPlansOrRaisesTheOpeningError) {
    failNext(paths::PlanList);
    delegate.requestPlan();
    ASSERT_TRUE(waitUntil([] { return GlobalAppStates::shared().onOpenAppError(); }));
    EXPECT_FALSE(GlobalAppStates::shared().onAppReady());

    models::PlanUser plan;
    plan.id = 3;
    plan.name = "Static ISP";
    AppDataManager::shared().setPlanCache(models::PlanResult{std::vector{plan}});
    failNext(paths::PlanList);
    delegate.requestPlan();
    ASSERT_TRUE(waitUntil([] { return GlobalAppStates::shared().onAppReady(); }));
    EXPECT_FALSE(GlobalAppStates::shared().onOpenAppError());
    EXPECT_EQ(GlobalAppStates::shared().planSelectedId(), 3);
    EXPECT_EQ(events.named(notification::onRefreshUserInfo).size(), 1u);
}

TEST_F(StartUpTest, TheUserIpFallsBackToThePublicServiceAndThenToHongKong) {
    failNext(paths::UserIp);
    delegate.requestUserIp();
    ASSERT_TRUE(waitUntil([&] { return callCount("SetClientCountryCode") == 1; }));
    EXPECT_EQ(FakeCore::instance().callsTo("SetClientCountryCode")[0].texts[0].text, "US");
    EXPECT_EQ(AppDataManager::shared().userIp->country, "California");  // the region, in the country's place

    // The same address again: no notification, but the code goes to the core again.
    const size_t told = events.named(notification::onRefreshUserIp).size();
    delegate.requestUserIp();
    ASSERT_TRUE(waitUntil([&] { return callCount("SetClientCountryCode") == 2; }));
    EXPECT_EQ(events.named(notification::onRefreshUserIp).size(), told);

    failNext(paths::UserIp);
    failNext(paths::IpInformation);
    delegate.requestUserIp();
    ASSERT_TRUE(waitUntil([&] { return callCount("SetClientCountryCode") == 3; }));
    EXPECT_EQ(FakeCore::instance().callsTo("SetClientCountryCode")[2].texts[0].text, "HK");
    EXPECT_EQ(AppDataManager::shared().userIp->ip, "203.0.113.77");  // kept
}

TEST_F(StartUpTest, AnOfferedVersionTheUserSkippedIsNotOffered) {
    // Two versions newer than this build.
    const qint64 build = AppSetting::shared().buildNumber().toLongLong();
    const std::string reply =
        QStringLiteral(R"({"success":true,"message":"","result":{"latest_versions":[{"version_code":"%1","name":"1.5"},)"
                       R"({"version_code":"%2","name":"1.4"}]}})")
            .arg(build + 2)
            .arg(build + 1)
            .toStdString();
    // Each reply's line, the repeated one too.
    kit::KitConsole::setDebugLinesWanted(true);
    for (bool skipped : {false, true}) {
        settings::write(settings::skipVersion, skipped ? QStringLiteral("1.5") : QString());
        testbed::RestRule rule;
        rule.path = paths::AppVersions;
        rule.times = 1;
        rule.kind = testbed::RestRule::Kind::RawBody;
        rule.status = 200;
        rule.body = reply;
        rule.contentType = "application/json";
        testbed.faults().addRestRule(rule);
        const size_t before = events.named(notification::onShowUpdate).size();
        auto replies = [&] {
            const QStringList lines = outputLines();
            return std::count_if(lines.begin(), lines.end(),
                                 [](const QString& line) { return line.startsWith(QStringLiteral("VERSION: ")); });
        };
        const auto repliesBefore = replies();
        delegate.requestVersion();
        ASSERT_TRUE(waitUntil([&] { return replies() == repliesBefore + 1; }));
        EXPECT_EQ(events.named(notification::onShowUpdate).size(), before + (skipped ? 0 : 1));
        EXPECT_EQ(AppDataManager::shared().totalVersion, 2);
    }
    kit::KitConsole::setDebugLinesWanted(false);
}

TEST_F(StartUpTest, BecomingActiveRunsTheQueueAtOnceOrRestartsItsTimer) {
    double now = 1'700'000'000;
    delegate.setClockForTesting([&] { return now; });
    // The queue's banner is a debug line.
    kit::KitConsole::setDebugLinesWanted(true);
    auto queueRuns = [&] { return outputLines().count(QStringLiteral("===START QUEUE===")); };

    delegate.applicationDidBecomeActive();  // never run yet
    EXPECT_EQ(queueRuns(), 1);
    EXPECT_EQ(delegate.lastTimeUpdate(), now);

    now += 30;
    delegate.applicationDidBecomeActive();
    EXPECT_EQ(queueRuns(), 1);
    EXPECT_TRUE(delegate.timmer().isActive());
    EXPECT_EQ(delegate.timmer().interval(), 60000);

    now += 60;
    delegate.applicationDidBecomeActive();
    EXPECT_EQ(queueRuns(), 2);

    // Each run asked for the public IP, the version and the promotions; the
    // test ends with every answer in, so none lands in the next test.
    const auto versionLines = [&] {
        const QStringList lines = outputLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.startsWith(QStringLiteral("VERSION: ")); });
    };
    EXPECT_TRUE(waitUntil([&] {
        return callCount("SetClientCountryCode") == 2 && versionLines() == 2 &&
               events.named(notification::onRefreshPromotion).size() == 2;
    }));
    kit::KitConsole::setDebugLinesWanted(false);
}

TEST_F(StartUpTest, SignOutEndsThePeriodicQueue) {
    saveDemoSignIn();
    launch();
    ASSERT_TRUE(delegate.timmer().isActive());
    AppDataManager::shared().logout();
    ASSERT_TRUE(waitUntil([&] { return !delegate.timmer().isActive(); }));
}

// The one-minute queue in real time, on a short interval.
TEST_F(StartUpTest, TheQueueTimerRepeatsTheRequests) {
    delegate.setQueueIntervalForTesting(200ms);
    kit::KitConsole::setDebugLinesWanted(true);  // the queue's banner is a debug line
    delegate.startAppQueue();
    ASSERT_TRUE(waitUntil([&] { return outputLines().count(QStringLiteral("===START QUEUE===")) >= 2; }, 3s));
    kit::KitConsole::setDebugLinesWanted(false);
    delegate.onEndJob();
    ASSERT_TRUE(waitUntil([&] { return callCount("SetClientCountryCode") >= 2; }));
}

}  // namespace
}  // namespace zantaro::shell
