// The settings model against a temporary settings file, the recording fake
// core and a manual clock: what it shows when made, how each field checks
// what is typed, what each save writes and hands to the core, the port
// check's report and the automatic-refresh confirmation.
#include "app/account/settings_fixture.h"
#include "app/shell/silent_keyring.h"

#include "shell/base/app_events.h"
#include "shell/core_link/core_settings.h"
#include "shell/state/szantaro_state.h"

#include "account/number_entry.h"
#include "login_item.h"
#include "private_file.h"
#include "secrets_store.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace zantaro::account {
namespace {

using test::FakeCore;
namespace settings = shell::settings;
using testing::SettingsTest;

QString storedPassword() {
    return QString::fromUtf8(
        platform::SecretsStore::shared().read(QString::fromLatin1(settings::authProxyPasswordKey)).value_or(""));
}

// --- construction

TEST_F(SettingsTest, AFirstRunShowsTheDefaults) {
    auto& m = makeModel();
    EXPECT_EQ(m.beginPort(), "60000");
    EXPECT_EQ(m.portNumber(), "20");
    EXPECT_EQ(m.refreshAfter(), "50");
    EXPECT_EQ(m.maxRefresh(), "0");
    EXPECT_EQ(m.hoursSelected().value("title"), "2");
    EXPECT_EQ(m.languageSeleted().value("title"), "English");
    EXPECT_FALSE(m.isAutoLaunch());
    EXPECT_FALSE(m.isAuthenProxy());
    EXPECT_FALSE(m.isAutoRefresh());
    EXPECT_FALSE(m.isEnableRemoveDuplicate());
    EXPECT_EQ(m.serverTechSelected().value("value"), "sock");
    EXPECT_EQ(m.clientTecgSeleted().value("value"), "http");
    EXPECT_TRUE(m.childPortItems().isEmpty());
    ASSERT_EQ(m.listItemHours().size(), 3);
    EXPECT_EQ(m.listItemHours()[2].toMap().value("title"), "6");
    // Items are told apart by fresh ids, also when title and value agree.
    EXPECT_NE(m.listItem()[0].toMap().value("id"), m.languageSeleted().value("id"));
    // Reading writes nothing and calls nothing.
    EXPECT_TRUE(settingsFile().empty());
    EXPECT_TRUE(FakeCore::instance().calls().empty());
}

TEST_F(SettingsTest, StoredValuesAreShownAndStoredZerosReadAsDefaults) {
    settings::write(settings::startPort, 0);
    settings::write(settings::limitPort, 0);
    settings::write(settings::refreshTime, 0);
    settings::write(settings::duplicateProxyHours, 0);
    settings::write(settings::limitRefresh, -1);
    settings::write(settings::autoRefresh, true);
    settings::write(settings::duplicateProxy, true);
    settings::write(settings::serverTech, QStringLiteral("http"));
    settings::write(settings::clientTech, QStringLiteral("sock"));
    auto& m = makeModel();
    EXPECT_EQ(m.beginPort(), "60000");
    EXPECT_EQ(m.portNumber(), "20");
    EXPECT_EQ(m.refreshAfter(), "50");
    EXPECT_EQ(m.hoursSelected().value("title"), "2");
    EXPECT_EQ(m.maxRefresh(), "-1");
    EXPECT_TRUE(m.isAutoRefresh());
    EXPECT_TRUE(m.isEnableRemoveDuplicate());
    EXPECT_EQ(m.serverTechSelected().value("value"), "http");
    EXPECT_EQ(m.clientTecgSeleted().value("value"), "sock");
}

TEST_F(SettingsTest, AuthenticationShowsOnOnlyWithAStoredUserAndPassword) {
    settings::write(settings::authProxy, true);
    settings::write(settings::authProxyUser, QStringLiteral("alice"));
    {
        auto& m = makeModel();
        EXPECT_FALSE(m.isAuthenProxy()) << "no password stored";
        EXPECT_EQ(m.username(), "alice");
    }
    platform::SecretsStore::shared().write(QString::fromLatin1(settings::authProxyPasswordKey), "s3cret");
    auto& m = makeModel();
    EXPECT_TRUE(m.isAuthenProxy());
    EXPECT_EQ(m.password(), "s3cret");
}

// The stored login is read off the interface thread (the keyring may take
// seconds). A switch the user turned meanwhile stays as the user left it:
// the read, made for the screen as it opened, no longer decides.
TEST_F(SettingsTest, ASwitchTurnedWhileTheStoredLoginIsReadStaysAsTheUserLeftIt) {
    settings::write(settings::authProxyUser, QStringLiteral("alice"));
    platform::SecretsStore::shared().write(QString::fromLatin1(settings::authProxyPasswordKey), "s3cret");
    for (const bool storedOn : {false, true}) {
        SCOPED_TRACE(storedOn ? "stored on, turned off" : "stored off, turned on");
        settings::write(settings::authProxy, storedOn);
        model = std::make_unique<SettingsViewModel>();
        model->setScheduler(clock);
        model->setAuthenProxy(!storedOn);  // before the read has come back
        settle();
        EXPECT_EQ(model->isAuthenProxy(), !storedOn);
        EXPECT_EQ(settings::read(settings::authProxy), !storedOn);
        if (storedOn) {
            EXPECT_TRUE(model->password().isEmpty()) << "the read filled a field the user emptied";
        }
    }
}

// A keyring that has not answered is never "no password": the switch shows
// on, as the user left it, and says that the login waits for the keyring;
// the read is made again and the saved login shows once the keyring answers.
TEST_F(SettingsTest, WhileTheKeyringIsSilentTheLoginWaitsForItAndIsNotShownOff) {
    test::SilentKeyring silent;
    silent.saveLoginThenFallSilent(QStringLiteral("alice"), "s3cret");
    ASSERT_TRUE(silent.holdsPassword());
    auto& m = makeModel();
    EXPECT_TRUE(m.isAuthenProxy()) << "shown off";
    EXPECT_FALSE(m.isAuthApplied());
    EXPECT_TRUE(m.loginWaitsForKeyring());
    EXPECT_EQ(m.authSwitchText(), "Waiting for keyring");
    EXPECT_EQ(m.authStatus(),
              "Waiting for the keyring to give the saved password: until then the ports let no program in");
    EXPECT_EQ(m.username(), "alice");
    EXPECT_TRUE(m.password().isEmpty());
    EXPECT_TRUE(settings::read(settings::authProxy));

    silent.keyring.setAnswering(true);
    ASSERT_TRUE(test::waitUntil([&] { return m.isAuthApplied(); })) << "the answer never reached the screen";
    EXPECT_EQ(m.password(), "s3cret");
    EXPECT_FALSE(m.loginWaitsForKeyring());
    EXPECT_EQ(m.authSwitchText(), "On");
    EXPECT_TRUE(FakeCore::instance().callsTo("UpdateAuth").empty()) << "the screen handed the core a login";
}

// A keyring that answers nothing (a prompt nobody answers, a paused daemon):
// the screen shows from its first frame what the start left in force, the
// switch on and the login waiting for the keyring, and neither its own read
// of the password nor a save of one holds up an ordered core call: a range
// "Set" made meanwhile reaches the core at once.
TEST_F(SettingsTest, WhileTheKeyringAnswersNothingTheFirstFrameShowsTheWaitAndNoCoreCallWaitsForIt) {
    test::SilentKeyring silent;
    silent.saveLoginThenFallSilent(QStringLiteral("alice"), "s3cret");
    silent.hang();
    // As the start leaves it: the password unread, the core told to hold
    // the wait's login.
    shell::ProxyLoginWait::shared().handedOver(true, false);

    model = std::make_unique<SettingsViewModel>();
    model->setScheduler(clock);
    SettingsViewModel& m = *model;
    EXPECT_TRUE(m.isAuthenProxy()) << "the first frame shows the switch off";
    EXPECT_FALSE(m.isAuthApplied());
    EXPECT_TRUE(m.loginWaitsForKeyring());
    EXPECT_EQ(m.authSwitchText(), "Waiting for keyring");
    EXPECT_EQ(m.authStatus(),
              "Waiting for the keyring to give the saved password: until then the ports let no program in");

    m.setBeginPort(QStringLiteral("30000"));
    m.savePorts();
    EXPECT_TRUE(shell::waitForCoreOrder(platform::SecretsStore::KeyringLimit / 2))
        << "an ordered core call waited for the keyring";
    const auto ranges = FakeCore::instance().callsTo("SetSetting");
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.back().numbers[0], 30000);
    EXPECT_EQ(silent.keyring.prompts(), 1);

    // The screen's read gives up after its limit: the wait stays.
    settle();
    EXPECT_TRUE(m.loginWaitsForKeyring());
    EXPECT_EQ(m.username(), "alice");
    EXPECT_TRUE(settings::read(settings::authProxy));

    // A password set while the keyring still hangs, then a range: the range
    // reaches the core at once; the password, kept in the private file once
    // the keyring's limit passed, reaches it too.
    FakeCore::instance().reset();
    m.setPassword(QStringLiteral("n3w"));
    m.saveAuth();
    m.setBeginPort(QStringLiteral("31000"));
    m.savePorts();
    EXPECT_TRUE(shell::waitForCoreOrder(platform::SecretsStore::KeyringLimit / 2))
        << "an ordered core call waited for the keyring";
    ASSERT_FALSE(FakeCore::instance().callsTo("SetSetting").empty());
    EXPECT_EQ(FakeCore::instance().callsTo("SetSetting").back().numbers[0], 31000);
    settle();
    const auto auth = FakeCore::instance().callsTo("UpdateAuth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].texts[0].text, "alice");
    EXPECT_EQ(auth[0].texts[1].text, "n3w");
    EXPECT_TRUE(m.isAuthApplied());
    EXPECT_EQ(lastToast(), "Apply setting success");
    EXPECT_EQ(storedPassword(), "n3w");
    EXPECT_EQ(silent.keyring.prompts(), 1);
}

// The screen's first frame shows what the start handed the core, before its
// own read of the password comes back, and the read changes nothing: the
// saved login in force, whether the keyring answers the read or has fallen
// silent since the start (the core keeps the login it holds); or no login at
// all, the start having found no password for the saved user name (the
// switch still shows as saved until the read says so).
TEST_F(SettingsTest, TheFirstFrameShowsTheSavedLoginTheStartLeftInForce) {
    const struct {
        const char* what;
        bool passwordSaved;
        bool silentSince;
        bool inForce;  // handed over by the start
    } cases[] = {
        {"the keyring answering", true, false, true},
        {"the keyring silent since the start", true, true, true},
        {"no password found at the start", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SilentKeyring keyring;
        if (c.passwordSaved) {
            keyring.saveLoginThenFallSilent(QStringLiteral("alice"), "s3cret");
        } else {
            settings::write(settings::authProxy, true);
            settings::write(settings::authProxyUser, QStringLiteral("alice"));
            platform::SecretsStore::shared().remove(test::SilentKeyring::passwordKey());
        }
        keyring.keyring.setAnswering(!c.silentSince);
        shell::ProxyLoginWait::shared().handedOver(false, c.inForce);

        model = std::make_unique<SettingsViewModel>();
        model->setScheduler(clock);
        SettingsViewModel& m = *model;
        int changes = 0;
        QObject::connect(&m, &SettingsViewModel::isAuthAppliedChanged, [&] { ++changes; });
        EXPECT_TRUE(m.isAuthenProxy());
        EXPECT_EQ(m.isAuthApplied(), c.inForce) << "the first frame does not show what is in force";
        EXPECT_FALSE(m.loginWaitsForKeyring());
        EXPECT_EQ(m.authSwitchText() == "On", c.inForce) << m.authSwitchText().toStdString();

        settle();
        EXPECT_EQ(m.isAuthApplied(), c.inForce);
        EXPECT_EQ(m.authSwitchText() == "On", c.inForce) << m.authSwitchText().toStdString();
        EXPECT_EQ(changes, 0) << "what is in force changed once the password was read";
        EXPECT_TRUE(FakeCore::instance().callsTo("UpdateAuth").empty()) << "the screen handed the core a login";
        model.reset();
        shell::ProxyLoginWait::shared().resetForTesting();
    }
}

// A login saved while the keyring is silent is kept in the store's private
// file and is in force at once; once the keyring answers, the password moves
// there with nothing reading it again (the screen and the login's wait have
// read what they need).
TEST_F(SettingsTest, APasswordSavedWhileTheKeyringIsSilentMovesIntoItOnceItAnswers) {
    test::SilentKeyring silent;
    silent.keyring.setAnswering(false);
    auto& m = makeModel();
    m.setUsername(QStringLiteral("alice"));
    m.setPassword(QStringLiteral("s3cret"));
    m.setAuthenProxy(true);
    settle();
    ASSERT_TRUE(m.isAuthApplied());
    auto& store = platform::SecretsStore::shared();
    ASSERT_TRUE(store.keepsSecretsForKeyring()) << "the silent keyring took it";
    ASSERT_FALSE(silent.holdsPassword());

    silent.keyring.setAnswering(true);
    EXPECT_TRUE(test::waitUntil([&] { return silent.holdsPassword() && !store.keepsSecretsForKeyring(); },
                                std::chrono::seconds(10)))
        << "the password stayed in the private file";
    EXPECT_EQ(storedPassword(), "s3cret");
    EXPECT_TRUE(m.isAuthApplied());
}

// --- what typing does

struct TypedCase {
    void (SettingsViewModel::*set)(const QString&);
    QString (SettingsViewModel::*get)() const;
    const char* typed;
    const char* kept;   // right after the change
    const char* toast;  // "" for none
};

TEST_F(SettingsTest, EachFieldKeepsItsBoundsWithTheirMessages) {
    using M = SettingsViewModel;
    const TypedCase cases[] = {
        {&M::setRefreshAfter, &M::refreshAfter, "0", "1", "Minimum time is 1 seconds"},
        {&M::setRefreshAfter, &M::refreshAfter, "-4", "1", "Minimum time is 1 seconds"},
        {&M::setRefreshAfter, &M::refreshAfter, "3000", "3000", ""},
        {&M::setRefreshAfter, &M::refreshAfter, "3001", "3000", "Maximum time is 3000 seconds"},
        {&M::setMaxRefresh, &M::maxRefresh, "-1", "-1", ""},
        {&M::setMaxRefresh, &M::maxRefresh, "999999", "999999", ""},
        {&M::setMaxRefresh, &M::maxRefresh, "-2", "-1", "Maximum refresh must be -1 or more"},
        {&M::setMaxRefresh, &M::maxRefresh, "1000000", "999999", ""},
        {&M::setMaxRefresh, &M::maxRefresh, "", "", ""},
        {&M::setMaxRefresh, &M::maxRefresh, "-", "-", ""},
        {&M::setPortNumber, &M::portNumber, "1000", "1000", ""},
        {&M::setPortNumber, &M::portNumber, "1001", "1000", "Port number limit 1000"},
        {&M::setPortNumber, &M::portNumber, "0", "0", ""},
        {&M::setBeginPort, &M::beginPort, "65000", "65000", ""},
        {&M::setBeginPort, &M::beginPort, "65535", "65535", ""},
        {&M::setBeginPort, &M::beginPort, "70000", "7000", "Start Port must be 65535 or less (70000 became 7000)"},
    };
    auto& m = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = toasts().size();
        (m.*c.set)(QString::fromLatin1(c.typed));
        EXPECT_EQ((m.*c.get)(), QString::fromLatin1(c.kept));
        if (*c.toast) {
            ASSERT_EQ(toasts().size(), before + 1);
            EXPECT_EQ(toasts().back().message, QString::fromLatin1(c.toast));
            EXPECT_EQ(toasts().back().type, kit::AppAlertType::Error);
        } else {
            EXPECT_EQ(toasts().size(), before);
        }
    }
}

TEST_F(SettingsTest, TextThatIsNotAPlainNumberIsRewrittenAMomentLater) {
    using M = SettingsViewModel;
    struct FilterCase {
        void (M::*set)(const QString&);
        QString (M::*get)() const;
        const char* typed;
        qint64 delayMs;
        const char* after;
    };
    const FilterCase cases[] = {
        {&M::setBeginPort, &M::beginPort, "abc", 50, ""},    {&M::setBeginPort, &M::beginPort, "12a", 50, "12"},
        {&M::setBeginPort, &M::beginPort, "+7", 50, "7"},    {&M::setBeginPort, &M::beginPort, "007", 0, "007"},
        {&M::setPortNumber, &M::portNumber, "5x", 100, "5"}, {&M::setPortNumber, &M::portNumber, "-1", 0, "-1"},
        {&M::setMaxRefresh, &M::maxRefresh, "abc", 50, "0"}, {&M::setMaxRefresh, &M::maxRefresh, "--", 50, "0"},
        {&M::setMaxRefresh, &M::maxRefresh, "007", 50, "7"}, {&M::setRefreshAfter, &M::refreshAfter, "12a", 50, "12"},
    };
    auto& m = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        (m.*c.set)(QString::fromLatin1(c.typed));
        if (c.delayMs > 0) {
            clock.advanceMs(c.delayMs - 1);
            EXPECT_NE((m.*c.get)(), QString::fromLatin1(c.after)) << "rewritten too early";
        }
        clock.advanceMs(1);
        EXPECT_EQ((m.*c.get)(), QString::fromLatin1(c.after));
        clock.advanceMs(1000);
    }
}

TEST(NumberEntry, ReadsOnlyWholeSignedNumbers) {
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-1", -1},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"-", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(readNumber(QString::fromLatin1(text)), number) << text;
}

// --- saves

TEST_F(SettingsTest, SaveRefreshStoresBothNumbersAndHandsThemToTheCoreAsStored) {
    struct Case {
        const char* seconds;
        const char* limit;
        const char* limitAfter;
        qint64 storedLimit;
    };
    const Case cases[] = {
        {"30", "5", "5", 5},
        {"30", "", "0", 0},
        {"30", "-", "-", 0},
        {"30", "-1", "-1", -1},
    };
    auto& m = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        FakeCore::instance().reset();
        m.setRefreshAfter(QString::fromLatin1(c.seconds));
        m.setMaxRefresh(QString::fromLatin1(c.limit));
        const auto before = settingsFile();
        m.saveRefresh();
        settle();
        EXPECT_EQ(m.maxRefresh(), QString::fromLatin1(c.limitAfter));
        EXPECT_EQ(settings::read(settings::refreshTime), QString::fromLatin1(c.seconds).toLongLong());
        EXPECT_EQ(settings::read(settings::limitRefresh), c.storedLimit);
        for (const auto& key : changedKeys(before)) {
            EXPECT_TRUE(key == "SETTING-REFRESH-TIME" || key == "SETTING-LIMIT-REFRESH") << key.toStdString();
        }
        const auto renew = FakeCore::instance().callsTo("SetRenewSetting");
        ASSERT_EQ(renew.size(), 1u);
        EXPECT_EQ(renew[0].numbers, (std::vector<int64_t>{30, c.storedLimit}));
        const auto enable = FakeCore::instance().callsTo("EnableAutoRenew");
        ASSERT_EQ(enable.size(), 1u);
        EXPECT_EQ(enable[0].numbers, std::vector<int64_t>{0}) << "the switch as saved: off";
        EXPECT_EQ(lastToast(), "Apply setting success");
        EXPECT_EQ(toasts().back().type, kit::AppAlertType::Success);
    }
}

// The core hears the same renewal whichever road hands it over: a save, the
// switch on or off, or the start-up reading the same settings file.
TEST_F(SettingsTest, EveryRoadHandsTheCoreTheRenewalAsSaved) {
    auto& m = makeModel();
    const auto lastRenewal = [] {
        const auto enable = FakeCore::instance().callsTo("EnableAutoRenew");
        const auto renew = FakeCore::instance().callsTo("SetRenewSetting");
        if (enable.empty() || renew.empty()) return std::vector<int64_t>{};
        return std::vector<int64_t>{enable.back().numbers[0], renew.back().numbers[0], renew.back().numbers[1]};
    };
    const auto atStartUp = [&] {
        FakeCore::instance().reset();
        settings::handToCore(settings::CoreSettings::renewal);
        return lastRenewal();
    };
    struct Road {
        const char* name;
        std::function<void()> take;
    };
    const Road roads[] = {
        {"Set with a lone minus as the limit",
         [&] {
             m.setRefreshAfter(QStringLiteral("30"));
             m.setMaxRefresh(QStringLiteral("-"));
             m.saveRefresh();
         }},
        {"the confirmation switches it on", [&] {
             m.setMaxRefresh(QStringLiteral("-"));
             shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::enableAutoRefresh));
         }},
        {"a tap switches it off with other numbers typed", [&] {
             m.setRefreshAfter(QStringLiteral("12"));
             m.setMaxRefresh(QStringLiteral("4"));
             m.tapAutoRefresh(false);
         }},
        {"Set with no limit typed", [&] {
             m.setMaxRefresh(QString());
             m.saveRefresh();
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        FakeCore::instance().reset();
        road.take();
        settle();
        const auto sent = lastRenewal();
        ASSERT_EQ(sent.size(), 3u);
        const auto saved = settings::savedRenewal();
        EXPECT_EQ(sent, (std::vector<int64_t>{saved.enabled, saved.seconds, saved.countLimit}));
        EXPECT_EQ(sent, atStartUp());
    }
}

TEST_F(SettingsTest, SaveDropDownsKeepsTheProtocolsAndStoresTheDuplicateRule) {
    auto& m = makeModel();
    const auto before = settingsFile();
    m.setHoursSelected(m.listItemHours()[2].toMap());
    m.setEnableRemoveDuplicate(true);  // saves, as the option row does
    settle();
    EXPECT_EQ(settings::read(settings::serverTech), "sock");
    EXPECT_EQ(settings::read(settings::clientTech), "http");
    EXPECT_TRUE(settings::read(settings::duplicateProxy));
    EXPECT_EQ(settings::read(settings::duplicateProxyHours), 6);
    QStringList keys = changedKeys(before);
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"SETTING-CLIENT-TECH", "SETTING-DUPLICATE-PROXY", "SETTING-SERVER-TECH",
                                 "SETTING-TIME-DUPLICATE-PROXY"}));
    const auto set = FakeCore::instance().callsTo("SetSetting");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].numbers[0], 60000);
    EXPECT_EQ(set[0].numbers[1], 20);
    EXPECT_TRUE(m.childPortItems().isEmpty());

    // Choosing the option already chosen saves nothing more.
    m.setEnableRemoveDuplicate(true);
    settle();
    EXPECT_EQ(FakeCore::instance().callsTo("SetSetting").size(), 1u);
}

// --- the port check

TEST_F(SettingsTest, APortCheckReportsEachPortInOrder150MillisecondsApart) {
    auto& fake = FakeCore::instance();
    fake.setInstanceRunning(60001, true);  // one of ours: usable
    fake.setPortFree(60002, false);        // another program's
    auto& m = makeModel();
    const auto before = settingsFile();
    m.savePorts();
    ASSERT_TRUE(test::waitUntil([&] { return clock.pending() == 20; })) << "the port table was never rebuilt";
    QStringList keys = changedKeys(before);
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"SETTING-LIMIT-PORT", "SETTING-START-PORT"}));
    EXPECT_EQ(fake.callsTo("SetSetting").size(), 1u);

    clock.settle();
    ASSERT_EQ(m.childPortItems().size(), 1) << "the first line comes at once";
    clock.advanceMs(149);
    EXPECT_EQ(m.childPortItems().size(), 1);
    clock.advanceMs(1);
    EXPECT_EQ(m.childPortItems().size(), 2);
    clock.advanceMs(2850 - 150 - 1);
    EXPECT_EQ(m.childPortItems().size(), 19);
    clock.advanceMs(1);
    ASSERT_EQ(m.childPortItems().size(), 20) << "the last line comes 2.85 s after the first";
    EXPECT_EQ(m.childPortItems()[0], "Port 60000 can be used");
    EXPECT_EQ(m.childPortItems()[1], "Port 60001 can be used");
    // What keeps it is read off this machine's own sockets (another test's
    // connections may still be closing there): the report says it after this.
    EXPECT_TRUE(m.childPortItems()[2].startsWith("Port 60002 can not be used")) << m.childPortItems()[2].toStdString();
    EXPECT_EQ(m.childPortItems()[19], "Port 60019 can be used");
}

TEST_F(SettingsTest, ASecondPortCheckDropsTheFirstsPendingLines) {
    auto& m = makeModel();
    m.savePorts();
    ASSERT_TRUE(test::waitUntil([&] { return clock.pending() == 20; }));
    clock.advanceMs(300);
    ASSERT_EQ(m.childPortItems().size(), 3);

    m.setBeginPort(QStringLiteral("61000"));
    m.setPortNumber(QStringLiteral("2"));
    m.savePorts();
    EXPECT_TRUE(m.childPortItems().isEmpty()) << "a new check starts empty";
    EXPECT_EQ(clock.pending(), 0u) << "the first check's lines are dropped";
    ASSERT_TRUE(test::waitUntil([&] { return clock.pending() == 2; }));
    clock.advanceMs(5000);
    EXPECT_EQ(m.childPortItems(), (QStringList{"Port 61000 can be used", "Port 61001 can be used"}));
}

TEST_F(SettingsTest, ARangeOutside1To65535IsRefusedBeforeItIsStoredOrChecked) {
    const std::pair<const char*, const char*> ranges[] = {
        {"-5", "10"}, {"60000", "-1"}, {"64600", "1000"}, {"65000", "537"},
    };
    auto& m = makeModel();
    for (const auto& [begin, count] : ranges) {
        SCOPED_TRACE(std::string(begin) + " + " + count);
        FakeCore::instance().reset();
        m.setBeginPort(QString::fromLatin1(begin));
        m.setPortNumber(QString::fromLatin1(count));
        const auto before = settingsFile();
        m.savePorts();
        settle();
        EXPECT_TRUE(changedKeys(before).isEmpty());
        EXPECT_TRUE(FakeCore::instance().calls().empty());
        EXPECT_EQ(lastToast(), QStringLiteral("Ports must lie between 1 and 65535: a Start Port of 1 or more, 0 to "
                                              "1000 ports, the last port at most 65535"));
    }
    // The highest range that fits is taken.
    m.setBeginPort(QStringLiteral("65000"));
    m.setPortNumber(QStringLiteral("536"));
    m.savePorts();
    settle();
    EXPECT_EQ(settings::read(settings::startPort), 65000);
    EXPECT_EQ(settings::read(settings::limitPort), 536);
}

// --- automatic refresh

TEST_F(SettingsTest, AutomaticRefreshGoesOnOnlyAfterTheConfirmation) {
    settings::write(settings::refreshTime, 30);
    settings::write(settings::limitRefresh, 4);
    auto& m = makeModel();
    const QString ask = QString::fromLatin1(shell::notification::onEnableAutoRefresh);

    m.tapAutoRefresh(true);
    settle();
    EXPECT_FALSE(m.isAutoRefresh());
    EXPECT_FALSE(settings::read(settings::autoRefresh));
    EXPECT_EQ(events.named(ask).size(), 1u);
    auto calls = FakeCore::instance().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "EnableAutoRenew");
    EXPECT_EQ(calls[0].numbers, std::vector<int64_t>{0});

    // The main window's confirmation.
    FakeCore::instance().reset();
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::enableAutoRefresh));
    settle();
    EXPECT_TRUE(m.isAutoRefresh());
    EXPECT_TRUE(settings::read(settings::autoRefresh));
    calls = FakeCore::instance().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "EnableAutoRenew");
    EXPECT_EQ(calls[0].numbers, std::vector<int64_t>{1});
    EXPECT_EQ(calls[1].name, "SetRenewSetting");
    EXPECT_EQ(calls[1].numbers, (std::vector<int64_t>{30, 4}));

    // Switching off needs no confirmation and still passes the numbers.
    FakeCore::instance().reset();
    m.tapAutoRefresh(false);
    settle();
    EXPECT_FALSE(m.isAutoRefresh());
    EXPECT_FALSE(settings::read(settings::autoRefresh));
    EXPECT_EQ(events.named(ask).size(), 1u);
    calls = FakeCore::instance().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].numbers, std::vector<int64_t>{0});
    EXPECT_EQ(calls[1].numbers, (std::vector<int64_t>{30, 4}));
}

// --- proxy authentication

TEST_F(SettingsTest, SaveAuthStoresTrimmedCredentialsWithThePasswordOnlyAsASecret) {
    auto& m = makeModel();
    m.setUsername(QStringLiteral("  alice "));
    m.setPassword(QStringLiteral("s3cret\n"));
    m.setAuthenProxy(true);
    settle();
    EXPECT_TRUE(m.isAuthenProxy());
    EXPECT_EQ(m.username(), "  alice ") << "the field keeps what was typed";
    EXPECT_TRUE(settings::read(settings::authProxy));
    EXPECT_EQ(settings::read(settings::authProxyUser), "alice");
    EXPECT_EQ(storedPassword(), "s3cret");
    for (const auto& [key, value] : settingsFile()) {
        EXPECT_FALSE(value.toString().contains("s3cret")) << key.toStdString();
    }
    const auto auth = FakeCore::instance().callsTo("UpdateAuth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].numbers, std::vector<int64_t>{1});
    EXPECT_EQ(auth[0].texts[0].text, "alice");
    EXPECT_EQ(auth[0].texts[0].length, 5);
    EXPECT_EQ(auth[0].texts[1].text, "s3cret");
    EXPECT_EQ(lastToast(), "Apply setting success");
    for (const auto& line : outputLines()) EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

// Switched on, the row opens for the user name and password; the core asks
// clients for a login only once both are saved.
TEST_F(SettingsTest, CredentialsThatCannotBeSavedAreRefusedAndTheCoreAsksNoLogin) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"al ice", "pw", "Username and password must not contain spaces"},
        {"alice", "p w", "Username and password must not contain spaces"},
        // The space is named before the empty field.
        {"al ice", "", "Username and password must not contain spaces"},
        {"", "p w", "Username and password must not contain spaces"},
        {"alice", "", "Username and password cannot be empty"},
        {"  ", "pw", "Username and password cannot be empty"},
    };
    auto& m = makeModel();
    for (const auto& [user, password, message] : cases) {
        SCOPED_TRACE(user);
        m.setAuthenProxy(false);
        settle();
        FakeCore::instance().reset();
        m.setAuthenProxy(true);
        m.setUsername(QString::fromLatin1(user));
        m.setPassword(QString::fromLatin1(password));
        m.saveAuth();
        settle();
        EXPECT_TRUE(m.isAuthenProxy()) << "the switch stays on with its row open";
        EXPECT_EQ(lastToast(), QString::fromLatin1(message));
        // No login is in force: the fields show none, unless one was left
        // empty; then what was typed stays, to be finished.
        const bool unfinished =
            QString::fromLatin1(user).trimmed().isEmpty() || QString::fromLatin1(password).trimmed().isEmpty();
        EXPECT_EQ(m.username(), unfinished ? QString::fromLatin1(user) : QString());
        EXPECT_EQ(m.password(), unfinished ? QString::fromLatin1(password) : QString());
        EXPECT_TRUE(settings::read(settings::authProxyUser).isEmpty());
        EXPECT_TRUE(FakeCore::instance().calls().empty());
        EXPECT_TRUE(storedPassword().isEmpty());
    }
}

// A refused login changes nothing, and the fields say so: they show the login
// in force again, not the one refused; one with a field left empty is still
// being typed, and what was typed stays.
TEST_F(SettingsTest, ARefusedLoginLeavesTheFieldsShowingTheOneInForce) {
    auto& m = makeModel();
    m.setUsername(QStringLiteral("alice"));
    m.setPassword(QStringLiteral("s3cret"));
    m.setAuthenProxy(true);
    settle();
    ASSERT_TRUE(m.isAuthApplied());
    const struct {
        const char* user;
        const char* password;
        const char* toast;
        bool keptAsTyped;
    } cases[] = {
        {"al:ice", "other", "Username must not contain a colon", false},
        {"bob", "p w", "Username and password must not contain spaces", false},
        {"bob", "", "Username and password cannot be empty", true},
        {"", "other", "Username and password cannot be empty", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        FakeCore::instance().reset();
        m.setUsername(QString::fromLatin1(c.user));
        m.setPassword(QString::fromLatin1(c.password));
        m.saveAuth();
        settle();
        EXPECT_EQ(lastToast(), QString::fromLatin1(c.toast));
        EXPECT_EQ(m.username(), QString::fromLatin1(c.keptAsTyped ? c.user : "alice"));
        EXPECT_EQ(m.password(), QString::fromLatin1(c.keptAsTyped ? c.password : "s3cret"));
        EXPECT_EQ(settings::read(settings::authProxyUser), "alice");
        EXPECT_EQ(storedPassword(), "s3cret");
        EXPECT_TRUE(m.isAuthApplied());
        EXPECT_TRUE(FakeCore::instance().calls().empty());
    }

    // A model made afresh shows the stored one too.
    auto& again = makeModel();
    again.setUsername(QStringLiteral("al:ice"));
    again.saveAuth();
    settle();
    EXPECT_EQ(again.username(), "alice");
    EXPECT_EQ(again.password(), "s3cret");
}

// Without a login, who can use the ports depends on the address they serve
// on, and the line follows a change of it at once.
TEST_F(SettingsTest, TheLoginLineSaysWhoReachesThePortsAtTheirAddress) {
    const struct {
        const char* format;
        bool switchedOn;
        const char* status;
    } cases[] = {
        {"127.0.0.1:%d", false, "The ports are open to every program on this computer"},
        {"192.168.1.5:%d", false,
         "The ports are open to every device on your network that can reach 192.168.1.5, as to every program on "
         "this computer"},
        {"192.168.1.5:%d", true,
         "Not on until a user name and password are set: the ports are open to every device on your network that "
         "can reach 192.168.1.5, as to every program on this computer"},
        {"127.0.0.1:%d", true,
         "Not on until a user name and password are set: the ports are open to every program on this computer"},
    };
    auto& m = makeModel();
    int told = 0;
    QObject::connect(&m, &SettingsViewModel::authStatusChanged, [&] { ++told; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        m.setAuthenProxy(c.switchedOn);
        settle();
        const int before = told;
        settings::write(settings::ipFormat, QString::fromLatin1(c.format));
        shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::onChangeLocalIP));
        EXPECT_GT(told, before) << "the screen was not told";
        EXPECT_EQ(m.authStatus(), QString::fromLatin1(c.status));
    }
}

// A range the local API set reaches the open screen's fields at once.
TEST_F(SettingsTest, ARangeTheLocalApiSetShowsInTheFields) {
    auto& m = makeModel();
    m.setBeginPort(QStringLiteral("61"));
    settings::write(settings::startPort, 30000);
    settings::write(settings::limitPort, 7);
    // The core's word that the local API changed the range.
    shell::SZantaroState::shared().handlePortStateUpdate({});
    EXPECT_EQ(m.beginPort(), "30000");
    EXPECT_EQ(m.portNumber(), "7");
    settle();
    EXPECT_TRUE(toasts().empty());
}

TEST_F(SettingsTest, SwitchedOnWithEmptyFieldsTheRowOpensWithoutAWord) {
    auto& m = makeModel();
    m.setAuthenProxy(true);
    settle();
    EXPECT_TRUE(m.isAuthenProxy());
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(FakeCore::instance().calls().empty()) << "clients need no login yet";

    m.setUsername(QStringLiteral("alice"));
    m.setPassword(QStringLiteral("s3cret"));
    m.saveAuth();
    settle();
    const auto auth = FakeCore::instance().callsTo("UpdateAuth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].numbers, std::vector<int64_t>{1});
    EXPECT_EQ(lastToast(), "Apply setting success");
}

TEST_F(SettingsTest, SwitchingAuthenticationOffClearsTheCredentialsAndTellsTheCore) {
    auto& m = makeModel();
    m.setUsername(QStringLiteral("alice"));
    m.setPassword(QStringLiteral("s3cret"));
    m.setAuthenProxy(true);
    settle();
    FakeCore::instance().reset();

    m.setAuthenProxy(false);
    settle();
    EXPECT_FALSE(m.isAuthenProxy());
    EXPECT_TRUE(m.username().isEmpty());
    EXPECT_TRUE(m.password().isEmpty());
    EXPECT_FALSE(settings::read(settings::authProxy));
    EXPECT_TRUE(settingsFile().count("USERNAME-AUTH-PROXY")) << "the key stays, empty";
    EXPECT_TRUE(settings::read(settings::authProxyUser).isEmpty());
    EXPECT_TRUE(storedPassword().isEmpty());
    const auto auth = FakeCore::instance().callsTo("UpdateAuth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].numbers, std::vector<int64_t>{0});
    EXPECT_EQ(auth[0].texts[0].length, 0);
    EXPECT_EQ(auth[0].texts[1].length, 0);
}

TEST_F(SettingsTest, SetWhileAuthenticationIsOffSavesNothingAndClaimsNoSuccess) {
    auto& m = makeModel();
    m.setUsername(QStringLiteral("bob"));
    m.setPassword(QStringLiteral("pw"));
    m.saveAuth();
    settle();
    EXPECT_FALSE(m.isAuthenProxy());
    EXPECT_TRUE(settings::read(settings::authProxyUser).isEmpty());
    EXPECT_TRUE(storedPassword().isEmpty());
    EXPECT_TRUE(toasts().empty()) << "connections need no login while it is off";
    EXPECT_TRUE(FakeCore::instance().callsTo("UpdateAuth").empty()) << "the core keeps authentication off";
}

// --- launch at log-in

TEST_F(SettingsTest, LaunchAtLoginWritesAndRemovesTheLoginItemThatStartsTheLauncher) {
    auto& m = makeModel();
    m.setAutoLaunch(true);
    EXPECT_TRUE(m.isAutoLaunch());
    EXPECT_TRUE(settings::read(settings::autoLaunch));
    const auto entry = platform::readWholeFile(platform::loginItemPath());
    ASSERT_TRUE(entry);
    const std::string launcher = (home.path() / "bin" / "zantaro-launcher").string();
    EXPECT_NE(entry->find("Exec=\"" + launcher + "\"\n"), std::string::npos) << *entry;

    m.setAutoLaunch(false);
    EXPECT_FALSE(m.isAutoLaunch());
    EXPECT_FALSE(settings::read(settings::autoLaunch));
    EXPECT_FALSE(std::filesystem::exists(platform::loginItemPath()));
    EXPECT_TRUE(toasts().empty());
}

TEST_F(SettingsTest, ALoginItemThatCannotBeWrittenIsShownAndTheChoiceFollowsIt) {
    // A file where the autostart folder belongs: no entry can be written.
    const auto folder = platform::loginItemPath().parent_path();
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "in the way";
    auto& m = makeModel();
    m.setAutoLaunch(true);
    EXPECT_FALSE(m.isAutoLaunch());
    EXPECT_FALSE(settings::read(settings::autoLaunch));
    EXPECT_EQ(lastToast(), "Zantaro could not add itself to the programs started at log-in");
    EXPECT_EQ(toasts().back().type, kit::AppAlertType::Error);
}

TEST_F(SettingsTest, ApplySettingSuccessComesOnlyOnceTheSecretsStoreHoldsThePassword) {
    // A folder with a file in it where the secrets file belongs: nothing
    // can be written there.
    const auto secrets = platform::SecretsStore::fallbackFilePath();
    std::filesystem::create_directories(secrets);
    std::ofstream(secrets / "in-the-way") << "x";
    auto& m = makeModel();
    m.setUsername(QStringLiteral("alice"));
    m.setPassword(QStringLiteral("s3cret"));
    m.setAuthenProxy(true);
    settle();
    for (const auto& shown : toasts()) EXPECT_NE(shown.message, "Apply setting success");
    EXPECT_EQ(lastToast(), "The password could not be saved in the secrets store; the setting is not applied");
    EXPECT_EQ(toasts().back().type, kit::AppAlertType::Error);
    EXPECT_TRUE(FakeCore::instance().callsTo("UpdateAuth").empty()) << "the core took a password nobody kept";
}

TEST_F(SettingsTest, AnHoursWindowOtherThan246IsNeitherShownNorStored) {
    settings::write(settings::duplicateProxyHours, 8);
    auto& m = makeModel();
    EXPECT_EQ(m.hoursSelected().value("title").toString(), "2");
    m.setHoursSelected(QVariantMap{{"id", "x"}, {"title", "5"}, {"value", "5"}});
    m.saveDropDowns();
    settle();
    EXPECT_EQ(settings::read(settings::duplicateProxyHours), 2);
    EXPECT_EQ(m.hoursSelected().value("title").toString(), "2");
    m.setHoursSelected(m.listItemHours()[1].toMap());
    m.saveDropDowns();
    EXPECT_EQ(settings::read(settings::duplicateProxyHours), 4);
}

TEST_F(SettingsTest, WithoutItsLauncherLaunchAtLoginIsRefusedWithAMessage) {
    std::filesystem::remove(home.path() / "bin" / "zantaro-launcher");
    auto& m = makeModel();
    m.setAutoLaunch(true);
    EXPECT_FALSE(m.isAutoLaunch());
    EXPECT_FALSE(settings::read(settings::autoLaunch));
    EXPECT_FALSE(std::filesystem::exists(platform::loginItemPath())) << "a login item that starts nothing";
    EXPECT_EQ(lastToast(),
              "Zantaro cannot start at log-in: its launcher (zantaro-launcher) is not installed beside it");
    // Switching off still works.
    m.setAutoLaunch(false);
    EXPECT_FALSE(m.isAutoLaunch());
}

}  // namespace
}  // namespace zantaro::account
