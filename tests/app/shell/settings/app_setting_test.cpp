/*
 * Tests the settings file and its hand-over to the core through the recording FakeCore. Each
 * hand-over test stores values with settings::write, AppSetting or the SecretsStore, calls
 * settings::handToCore for one CoreSettings group, then reads the recorded calls back with callsTo
 * and checks their numbers and texts in argument order. A FakeCore setResult makes a core call
 * fail so the test can check that handToCore reports false. Further tests cover file permissions,
 * defaults for missing or empty values, the free port, local addresses, version facts and the
 * device info JSON.
 */
#include "shell/settings/app_setting.h"
#include "app/shell/shell_fixture.h"
#include "device_id.h"
#include "secrets_store.h"
#include "shell/core_link/core_settings.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/device_info.h"
#include "shell/settings/settings_store.h"

#include <QFile>
#include <QTcpServer>

#include <functional>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace zantaro::shell {
namespace {

using test::FakeCore;

// Keeps the permission bits, setuid, setgid and sticky included; the stat result is not checked,
// and the zero-initialised struct makes a missing path read as 0.
unsigned modeOf(const QString& path) {
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return info.st_mode & 07777;
}

class SettingsTest : public test::ShellTest {};

// Values land in Zantaro.conf as KEY=value lines; after startPort's key is removed, reading it
// gives its default 60000 while the other keys stay.
TEST_F(SettingsTest, ValuesSurviveInTheFileUnderTheConfigFolder) {
    settings::write(settings::startPort, 61000);
    settings::write(settings::autoRefresh, true);
    settings::write(settings::authProxyUser, QStringLiteral("joe"));
    EXPECT_EQ(settings::filePath(), QString::fromStdString((home.path() / "config/Zantaro/Zantaro.conf").string()));

    QFile file(settings::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.contains("SETTING-START-PORT=61000")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("SETTING-AUTO-REFRESH=true"));
    EXPECT_TRUE(contents.contains("USERNAME-AUTH-PROXY=joe"));

    settings::remove(settings::startPort.key);
    EXPECT_EQ(settings::read(settings::startPort), 60000);
    EXPECT_EQ(settings::read(settings::authProxyUser), QStringLiteral("joe"));
}

// Under umask 022 a new file would be 0644 and a folder 0755; the test expects 0600 after each of
// three writes, not only the first, and 0700 on the folder, with the last value 10102 + 2 = 10104
// kept.
TEST_F(SettingsTest, TheFileIsTheUsersAloneThroughEveryWrite) {
    ::umask(022);
    for (int i = 0; i < 3; ++i) {
        settings::write(settings::httpPort, 10102 + i);
        EXPECT_EQ(modeOf(settings::filePath()), 0600u);
    }
    EXPECT_EQ(modeOf(QString::fromStdString((home.path() / "config/Zantaro").string())), 0700u);
    EXPECT_EQ(settings::read(settings::httpPort), 10104);
}

// Client tech counts as socks only when the stored text is exactly "sock", and server tech counts
// as socks unless it is exactly "http"; so "SOCKS5", "" and "HTTP" all read as the defaults,
// client not socks and server socks.
TEST_F(SettingsTest, TechsReadAsTheirOwnDefaultsUnlessExactlyTheOtherText) {
    struct Case {
        const char* stored;
        bool clientSocks;
        bool serverSocks;
    };
    for (const Case& c : {Case{"sock", true, true}, Case{"http", false, false}, Case{"SOCKS5", false, true},
                          Case{"", false, true}, Case{"HTTP", false, true}}) {
        settings::write(settings::clientTech, QString::fromLatin1(c.stored));
        settings::write(settings::serverTech, QString::fromLatin1(c.stored));
        EXPECT_EQ(AppSetting::shared().isClientTechSocks(), c.clientSocks) << c.stored;
        EXPECT_EQ(AppSetting::shared().isServerTechSocks(), c.serverSocks) << c.stored;
    }
    // The setters store the exact texts "sock" and "http" that the readers above match.
    AppSetting::shared().setClientTech(true);
    AppSetting::shared().setServerTech(false);
    EXPECT_EQ(settings::read(settings::clientTech), QStringLiteral("sock"));
    EXPECT_EQ(settings::read(settings::serverTech), QStringLiteral("http"));
}

// The loopback default is used both when the key is absent and when it holds an empty text.
TEST_F(SettingsTest, AMissingOrEmptyIpFormatReadsAsLoopback) {
    EXPECT_EQ(AppSetting::shared().ipFormat(), QStringLiteral("127.0.0.1:%d"));
    settings::write(settings::ipFormat, QString());
    EXPECT_EQ(AppSetting::shared().ipFormat(), QStringLiteral("127.0.0.1:%d"));
    settings::write(settings::ipFormat, QStringLiteral("192.168.1.7:%d"));
    EXPECT_EQ(AppSetting::shared().ipFormat(), QStringLiteral("192.168.1.7:%d"));
}

// Default hand-over: SetSetting gets the start port 60000 and the count 20, then the ip format
// ":%d" with its length 3, the client tech "http" and the server tech "sock", in that order.
TEST_F(SettingsTest, TheHandOverGivesTheCoreTheDefaults) {
    EXPECT_TRUE(settings::handToCore(settings::CoreSettings::portRange));
    auto calls = FakeCore::instance().callsTo("SetSetting");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].numbers, (std::vector<int64_t>{60000, 20}));
    EXPECT_EQ(calls[0].texts[0].text, ":%d");
    EXPECT_EQ(calls[0].texts[0].length, 3);
    EXPECT_EQ(calls[0].texts[1].text, "http");
    EXPECT_EQ(calls[0].texts[2].text, "sock");
}

// Whatever the file holds, the core is handed the values as the settings
// read them: gaps as their defaults, numbers within their bounds, and the
// login only when it is complete.
TEST_F(SettingsTest, TheRenewalAndTheLoginAreHandedOverAsTheSettingsReadThem) {
    // One row per stored state, each giving the numbers and texts the three core calls must
    // receive.
    struct Case {
        const char* name;
        std::function<void()> store;
        std::vector<int64_t> renewal;  // switch, seconds, count limit
        std::vector<int64_t> auth;     // switch
        std::vector<std::string> login;
    };
    const QString passwordKey = QString::fromLatin1(settings::authProxyPasswordKey);
    // Traces: refreshTime 99999 goes over as 3000, limitRefresh -5 as -1, and a stored 0 second as
    // the default 50; the auth switch goes over as 1 only when the switch, the user and the
    // password are all present.
    const Case cases[] = {
        {"nothing saved", [] {}, {0, 50, 0}, {0}, {"", ""}},
        {"numbers past their bounds",
         [] {
             settings::write(settings::autoRefresh, true);
             settings::write(settings::refreshTime, 99999);
             settings::write(settings::limitRefresh, -5);
         },
         {1, 3000, -1}, {0}, {"", ""}},
        {"a stored 0 second", [] { settings::write(settings::refreshTime, 0); }, {0, 50, 0}, {0}, {"", ""}},
        {"the login switch without a password",
         [] {
             settings::write(settings::authProxy, true);
             settings::write(settings::authProxyUser, QStringLiteral("joe"));
         },
         {0, 50, 0}, {0}, {"", ""}},
        {"a whole login",
         [&] {
             settings::write(settings::authProxy, true);
             settings::write(settings::authProxyUser, QStringLiteral("joe"));
             platform::SecretsStore::shared().write(passwordKey, "s3cret");
         },
         {0, 50, 0}, {1}, {"joe", "s3cret"}},
        {"a saved login with the switch off",
         [&] {
             settings::write(settings::authProxyUser, QStringLiteral("joe"));
             platform::SecretsStore::shared().write(passwordKey, "s3cret");
         },
         {0, 50, 0}, {0}, {"", ""}},
    };
    // Every case first removes the five keys and the password so no earlier case's values leak in,
    // and FakeCore is reset after c.store() so only the hand-over's calls are counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {settings::autoRefresh.key, settings::refreshTime.key, settings::limitRefresh.key,
                                settings::authProxy.key, settings::authProxyUser.key}) {
            settings::remove(key);
        }
        platform::SecretsStore::shared().remove(passwordKey);
        c.store();
        FakeCore::instance().reset();
        // The renewal hand-over returns true in every case, but proxyAuth returns true only for a
        // whole login; UpdateAuth is still called once otherwise, with 0 and two empty texts.
        EXPECT_TRUE(settings::handToCore(settings::CoreSettings::renewal));
        EXPECT_EQ(settings::handToCore(settings::CoreSettings::proxyAuth), c.auth[0] == 1);
        const auto enable = FakeCore::instance().callsTo("EnableAutoRenew");
        const auto renew = FakeCore::instance().callsTo("SetRenewSetting");
        const auto auth = FakeCore::instance().callsTo("UpdateAuth");
        ASSERT_EQ(enable.size(), 1u);
        ASSERT_EQ(renew.size(), 1u);
        ASSERT_EQ(auth.size(), 1u);
        // EnableAutoRenew's number is the switch; SetRenewSetting's first two numbers are the
        // seconds and the count limit.
        EXPECT_EQ((std::vector<int64_t>{enable[0].numbers[0], renew[0].numbers[0], renew[0].numbers[1]}), c.renewal);
        EXPECT_EQ(auth[0].numbers, c.auth);
        EXPECT_EQ((std::vector<std::string>{auth[0].texts[0].text, auth[0].texts[1].text}), c.login);
    }
}

// The upstream protocol and the local API's port reach the core as the
// other settings do: what the file holds, through the one hand-over.
TEST_F(SettingsTest, TheProtocolAndTheApiPortAreHandedOverAsSaved) {
    // A running API would change what the apiPort hand-over does, so it is stopped first and again
    // at the end.
    SZantaroCore::shared().stopHttp();  // no API serving from an earlier test
    EXPECT_TRUE(settings::handToCore(settings::CoreSettings::protocol));
    settings::write(settings::legacyProtocol, true);
    EXPECT_TRUE(settings::handToCore(settings::CoreSettings::protocol));
    const auto protocol = FakeCore::instance().callsTo("SetNewProtocol");
    ASSERT_EQ(protocol.size(), 2u);
    // legacyProtocol unset goes over as 1 and set as 0.
    EXPECT_EQ(protocol[0].numbers, std::vector<int64_t>{1});  // nothing saved: the new protocol
    EXPECT_EQ(protocol[1].numbers, std::vector<int64_t>{0});

    EXPECT_TRUE(settings::handToCore(settings::CoreSettings::apiPort));
    settings::write(settings::httpPort, 10202);
    EXPECT_TRUE(settings::handToCore(settings::CoreSettings::apiPort));
    // The API is already serving on 10202, so no StartHTTP call is made, yet handToCore still
    // returns true.
    EXPECT_TRUE(settings::handToCore(settings::CoreSettings::apiPort));  // serving there already
    FakeCore::instance().setResult("StartHTTP", 0);
    settings::write(settings::httpPort, 10303);
    // With StartHTTP made to return 0, the hand-over reports false, but the call is still
    // recorded.
    EXPECT_FALSE(settings::handToCore(settings::CoreSettings::apiPort));
    std::vector<int64_t> started;
    for (const auto& call : FakeCore::instance().callsTo("StartHTTP")) started.push_back(call.numbers.at(0));
    // Three starts only: 10101 is the default port, 10202 is started once, and the repeat on 10202
    // is skipped.
    EXPECT_EQ(started, (std::vector<int64_t>{10101, 10202, 10303}));
    SZantaroCore::shared().stopHttp();
}

// SetSetting made to fail gives false from handToCore, yet the saved values reach the call, with
// client "sock" before server "http".
TEST_F(SettingsTest, TheHandOverGivesTheCoreTheSavedValues) {
    settings::write(settings::startPort, 30000);
    settings::write(settings::limitPort, 10);
    settings::write(settings::ipFormat, QStringLiteral("192.168.1.7:%d"));
    AppSetting::shared().setClientTech(true);
    AppSetting::shared().setServerTech(false);
    FakeCore::instance().setResult("SetSetting", 0);

    EXPECT_FALSE(settings::handToCore(settings::CoreSettings::portRange));
    auto calls = FakeCore::instance().callsTo("SetSetting");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].numbers, (std::vector<int64_t>{30000, 10}));
    EXPECT_EQ(calls[0].texts[0].text, "192.168.1.7:%d");
    EXPECT_EQ(calls[0].texts[1].text, "sock");
    EXPECT_EQ(calls[0].texts[2].text, "http");
}

TEST_F(SettingsTest, FindFreePortGivesAPortThatCanBeListenedOn) {
    const quint16 port = AppSetting::shared().findFreePort();
    ASSERT_NE(port, 100);
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, port)) << server.errorString().toStdString();
}

TEST_F(SettingsTest, LocalAddressesListLoopback) {
    // Static call: no shared instance is needed to list the addresses.
    EXPECT_TRUE(AppSetting::localIPv4Addresses().contains(QStringLiteral("127.0.0.1")));
}

TEST_F(SettingsTest, VersionFactsComeFromTheProjectsVersion) {
    EXPECT_EQ(AppSetting::shared().appVersion(), QStringLiteral(ZANTARO_TEST_PROJECT_VERSION));
    const QStringList parts = AppSetting::shared().appVersion().split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3);
    // Major times 10000 plus minor times 100 plus patch, so 2.3.4 gives 20304.
    const qint64 expected = parts[0].toLongLong() * 10000 + parts[1].toLongLong() * 100 + parts[2].toLongLong();
    EXPECT_EQ(AppSetting::shared().buildNumber(), QString::number(expected));
    EXPECT_GT(expected, 0) << "a build number of 0 takes every service version for a newer one";
}

// SystemInfo's fields map to the JSON in this order: OS name to deviceOs, OS version to
// osSecurityPath, an empty vendor falling back to the OS name for deviceManufacture, kernel to
// deviceModel, and machine to deviceHardware. The fingerprint is 15 digits, and osIncremental is
// its first 9 digits.
TEST(DeviceInfo, HasSevenMembersAndFourteenInExtraInfo) {
    const platform::SystemInfo system{"Debian GNU/Linux", "12", "", "Linux 6.1.0-18-amd64", "x86_64"};
    const auto info = nlohmann::json::parse(
        makeDeviceInfoJson(QStringLiteral("5E4F-ID"), QStringLiteral("2.3.4"), QStringLiteral("57"), system)
            .toStdString());
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info.size(), 7u);
    EXPECT_EQ(info["ip"], "");
    EXPECT_EQ(info["city"], "");
    EXPECT_EQ(info["countryCode"], "");
    EXPECT_EQ(info["deviceId"], "5E4F-ID");
    EXPECT_EQ(info["deviceOs"], "Debian GNU/Linux");
    EXPECT_EQ(info["deviceType"], "");

    const auto& extra = info["extraInfo"];
    ASSERT_TRUE(extra.is_object());
    EXPECT_EQ(extra.size(), 14u);
    EXPECT_EQ(extra["deviceOs"], "Debian GNU/Linux");
    const std::string fingerprint = extra["deviceFingerprint"];
    EXPECT_EQ(fingerprint.size(), 15u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(extra["osIncremental"], fingerprint.substr(0, 9));
    EXPECT_EQ(extra["deviceSupportedAbis"], nlohmann::json::array({"abc", "cde"}));
    EXPECT_EQ(extra["isEmulator"], 0);
    EXPECT_EQ(extra["isTablet"], 0);
    EXPECT_EQ(extra["appBundleId"], "com.halvix.zantaro.mac");
    EXPECT_EQ(extra["appVersion"], "2.3.4");
    EXPECT_EQ(extra["osBuildNumber"], "57");
    EXPECT_EQ(extra["osSecurityPath"], "12");
    EXPECT_EQ(extra["deviceIsRoot"], 0);
    EXPECT_EQ(extra["deviceHardware"], "x86_64");
    EXPECT_EQ(extra["deviceManufacture"], "Debian GNU/Linux");
    EXPECT_EQ(extra["deviceModel"], "Linux 6.1.0-18-amd64");
}

// A given vendor fills deviceManufacture; an empty SystemInfo puts "Linux" in deviceOs in both
// places and in deviceManufacture, and leaves osSecurityPath empty.
TEST(DeviceInfo, NamesTheVendorWhenGivenAndLinuxWhenNothingIsKnown) {
    const auto vendor = nlohmann::json::parse(
        makeDeviceInfoJson({}, {}, {}, platform::SystemInfo{"Fedora Linux", "40", "Fedora Project", "Linux 6.8", "aarch64"})
            .toStdString());
    EXPECT_EQ(vendor["extraInfo"]["deviceManufacture"], "Fedora Project");

    const auto bare = nlohmann::json::parse(makeDeviceInfoJson({}, {}, {}, platform::SystemInfo{}).toStdString());
    EXPECT_EQ(bare["deviceOs"], "Linux");
    EXPECT_EQ(bare["extraInfo"]["deviceOs"], "Linux");
    EXPECT_EQ(bare["extraInfo"]["deviceManufacture"], "Linux");
    EXPECT_EQ(bare["extraInfo"]["osSecurityPath"], "");
}

TEST(DeviceInfo, CarriesThisMachinesIdOrNothing) {
    const auto info = nlohmann::json::parse(AppSetting::shared().deviceInfoJson().toStdString());
    const auto id = platform::deviceId();
    // When this machine has no device id, deviceId is the empty string rather than missing.
    EXPECT_EQ(info["deviceId"], id.value_or(""));
    EXPECT_EQ(info["extraInfo"]["appVersion"], AppSetting::shared().appVersion().toStdString());
    // The system it names is this one.
    const auto system = platform::systemInfo();
    // The model and hardware come from this machine's kernel and machine values.
    EXPECT_EQ(info["extraInfo"]["deviceModel"], system.kernel);
    EXPECT_EQ(info["extraInfo"]["deviceHardware"], system.machine);
    EXPECT_NE(info["deviceOs"], "MacOS");
}

}  // namespace
}  // namespace zantaro::shell
