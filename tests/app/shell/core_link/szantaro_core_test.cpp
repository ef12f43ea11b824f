/*
 * Tests the SZantaroCore bridge by driving the shared instance and checking what FakeCore recorded
 * of each export call: its name, its numeric arguments and its text arguments, each with decoded
 * text, byte length, buffer address and whether four zero bytes follow it. Other tests check the
 * console lines through outputLines(), or use an AllocationLog to see when text buffers and the
 * forward-list block were allocated and freed. Tests that loop over cases call
 * FakeCore::instance().reset() before each one, so onlyCall sees only that case's call. The proxy
 * tests run testProxies on a std::async thread and then wait for callbacks on the application
 * thread.
 */
#include "shell/core_link/szantaro_core.h"
#include "app/shell/shell_fixture.h"
#include "app/support/allocation_log.h"
#include "app/support/qt_wait.h"
#include "kit/base/kit_console.h"
#include "shell/core_link/core_text.h"

#include <QElapsedTimer>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace zantaro::shell {
namespace {

using test::CoreCall;
using test::FakeCore;
using test::waitUntil;

// Fixture whose helpers read FakeCore's record of export calls made through the shared bridge.
class CoreBridgeTest : public test::ShellTest {
protected:
    // Fails the test unless exactly one call to name was recorded. When there is none it returns
    // an empty CoreCall instead of calling front() on an empty vector, so the assertions that
    // follow just compare against empty lists. With several calls it returns the first.
    CoreCall onlyCall(const std::string& name) {
        auto calls = FakeCore::instance().callsTo(name);
        EXPECT_EQ(calls.size(), 1u) << name;
        return calls.empty() ? CoreCall{} : calls.front();
    }

    // Keeps only the decoded strings and drops length, buffer and terminator data, so tests can
    // compare content alone.
    static std::vector<std::string> texts(const CoreCall& call) {
        std::vector<std::string> list;
        for (const auto& text : call.texts) list.push_back(text.text);
        return list;
    }

    // A reference to the process-wide instance, not a fresh object per test.
    SZantaroCore& core = SZantaroCore::shared();
};

// Calls each bridge method once and checks two things: the export names arrive in the same order,
// and each call's texts and numbers keep their positions.
TEST_F(CoreBridgeTest, EachMethodCallsItsExportWithItsArgumentsInOrder) {
    core.setSaveFile(QStringLiteral("/data/CORESQ"));
    core.setApiHostURL(QStringLiteral("https://api.example"));
    core.setApiToken(QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("{\"ip\":\"\"}"));
    core.setCountryCode(QStringLiteral("US"));
    EXPECT_TRUE(core.startTcpComunicate(9901, QStringLiteral("TOKEN")));
    EXPECT_TRUE(core.createLocal(3, QStringLiteral("p-42"), QStringLiteral("DE"), QStringLiteral("static")));
    EXPECT_TRUE(core.createListLocal(QStringLiteral("k1"), QStringLiteral("US"), QStringLiteral("NY"),
                                     QStringLiteral("NYC"), QStringLiteral("isp"), QStringLiteral("10001"),
                                     QStringLiteral("plan"), 5));
    EXPECT_TRUE(core.createListLocalV2(QStringLiteral("k2"), QString(), QString(), QString(), QString(), QString(),
                                       QStringLiteral("plan"), 7, 0));
    EXPECT_EQ(core.enableAutoRenew(true), 1);
    EXPECT_EQ(core.setRenewSetting(50, -1), 1);
    EXPECT_TRUE(core.startHttp(10101));
    core.stopHttp();
    core.stopAll();
    EXPECT_TRUE(core.checkFreePort(60001));
    EXPECT_FALSE(core.isInstanceRunning(60001));
    EXPECT_TRUE(core.killInstance(60002));
    EXPECT_TRUE(core.killInstances({60004, 60005}));
    core.killPort(60003);
    core.updateAuth(true, QStringLiteral("joe"), QStringLiteral("s3cret"));
    core.setNewProtocol(true);

    // These are the export names exactly as FakeCore records them, spelling included; a renamed
    // export would not match.
    EXPECT_EQ(
        FakeCore::instance().callNames(),
        (std::vector<std::string>{"SetSaveFile", "SetAPIHostURL", "SetAPIToken", "SetClientCountryCode", "Comunicate",
                                  "CreateLocalHost", "CreateListLocalHost", "CreateListLocalHostV2", "EnableAutoRenew",
                                  "SetRenewSetting", "StartHTTP", "StopHTTP", "StopAll", "CheckFreePort",
                                  "IsIntanceRuning", "KillInstance", "KillInstances", "KillPort", "UpdateAuth",
                                  "SetNewProtocol"}));
    // The list of ports crosses as the call's numbers, in the order given.
    EXPECT_EQ(onlyCall("KillInstances").numbers, (std::vector<int64_t>{60004, 60005}));
    EXPECT_EQ(texts(onlyCall("SetSaveFile")), (std::vector<std::string>{"/data/CORESQ"}));
    EXPECT_EQ(texts(onlyCall("SetAPIHostURL")), (std::vector<std::string>{"https://api.example"}));
    EXPECT_EQ(texts(onlyCall("SetAPIToken")), (std::vector<std::string>{"access", "refresh", "{\"ip\":\"\"}"}));
    EXPECT_EQ(texts(onlyCall("SetClientCountryCode")), (std::vector<std::string>{"US"}));
    EXPECT_EQ(texts(onlyCall("Comunicate")), (std::vector<std::string>{"TOKEN"}));
    EXPECT_EQ(onlyCall("Comunicate").numbers, (std::vector<int64_t>{9901}));
    EXPECT_EQ(texts(onlyCall("CreateLocalHost")), (std::vector<std::string>{"p-42", "DE", "static"}));
    EXPECT_EQ(onlyCall("CreateLocalHost").numbers, (std::vector<int64_t>{3}));
    EXPECT_EQ(texts(onlyCall("CreateListLocalHost")),
              (std::vector<std::string>{"k1", "US", "NY", "NYC", "isp", "10001", "plan"}));
    EXPECT_EQ(onlyCall("CreateListLocalHost").numbers, (std::vector<int64_t>{5}));
    // Empty QStrings still cross as texts, as empty strings, so position seven still holds "plan".
    EXPECT_EQ(texts(onlyCall("CreateListLocalHostV2")), (std::vector<std::string>{"k2", "", "", "", "", "", "plan"}));
    EXPECT_EQ(onlyCall("CreateListLocalHostV2").numbers, (std::vector<int64_t>{7, 0}));
    // A true flag crosses as the number 1.
    EXPECT_EQ(onlyCall("EnableAutoRenew").numbers, (std::vector<int64_t>{1}));
    EXPECT_EQ(onlyCall("SetRenewSetting").numbers, (std::vector<int64_t>{50, -1}));
    EXPECT_EQ(onlyCall("StartHTTP").numbers, (std::vector<int64_t>{10101}));
    EXPECT_EQ(onlyCall("KillPort").numbers, (std::vector<int64_t>{60003}));
    EXPECT_EQ(texts(onlyCall("UpdateAuth")), (std::vector<std::string>{"joe", "s3cret"}));
    EXPECT_EQ(onlyCall("UpdateAuth").numbers, (std::vector<int64_t>{1}));
    EXPECT_EQ(onlyCall("SetNewProtocol").numbers, (std::vector<int64_t>{1}));
}

// Sets results of 0 for the boolean-returning exports, and the bridge must report them as false.
// The two int-returning exports are given values other than 0 or 1.
TEST_F(CoreBridgeTest, ResultsComeBackAsTheCoreGaveThem) {
    for (const char* name : {"Comunicate", "CreateLocalHost", "CreateListLocalHost", "CreateListLocalHostV2",
                             "StartHTTP", "CheckFreePort", "KillInstance", "SetSetting"}) {
        FakeCore::instance().setResult(name, 0);
    }
    // 7 and 9 show that these int results are handed back unchanged, not reduced to 1.
    FakeCore::instance().setResult("EnableAutoRenew", 7);
    FakeCore::instance().setResult("SetRenewSetting", 9);
    EXPECT_FALSE(core.createLocal(1, {}, {}, {}));
    EXPECT_FALSE(core.createListLocal({}, {}, {}, {}, {}, {}, {}, 1));
    EXPECT_FALSE(core.createListLocalV2({}, {}, {}, {}, {}, {}, {}, 1, 2));
    EXPECT_FALSE(core.startHttp(10101));
    EXPECT_FALSE(core.checkFreePort(1));
    EXPECT_FALSE(core.killInstance(1));
    EXPECT_FALSE(core.setSetting(1, 1, {}, false, false));
    EXPECT_EQ(core.enableAutoRenew(false), 7);
    EXPECT_EQ(core.setRenewSetting(1, 1), 9);
    // false crosses as 0.
    EXPECT_EQ(onlyCall("EnableAutoRenew").numbers, (std::vector<int64_t>{0}));
}

// Every call's line, and the renewal's, are traces: only for whoever debugs.
// The terminal says the event a call makes in words, whoever caused it (the
// core's line of a forward, a range, the local API's start, a restore; the
// window's of a sign-out), so it has one line for each event, not two, and a
// start does not list the calls it makes.
TEST_F(CoreBridgeTest, EveryCallPrintsItsLineForTheDebugLog) {
    // One call of each method that logs. setCountryCode is repeated with the same value.
    auto callEach = [&] {
        core.setSaveFile(QStringLiteral("/p"));
        core.setApiHostURL(QStringLiteral("u"));
        core.setApiToken({}, {}, {});
        core.setCountryCode(QStringLiteral("US"));
        core.setSetting(1, 2, {}, false, true);
        core.enableAutoRenew(true);
        core.setRenewSetting(50, 3);
        core.startTcpComunicate(1, {});
        core.createLocal(1, {}, {}, {});
        core.createListLocal({}, {}, {}, {}, {}, {}, {}, 1);
        core.createListLocalV2({}, {}, {}, {}, {}, {}, {}, 1, 0);
        core.killInstance(1);
        core.getListForward();
        core.startHttp(1);
        // The country code again, unchanged: no new line.
        core.setCountryCode(QStringLiteral("US"));
    };
    callEach();
    // With debug lines off, none of these calls prints anything.
    EXPECT_EQ(outputLines(), QStringList{});

    // The number of lines already printed, so mid() below looks only at lines from the second run.
    const auto plain = outputLines().size();
    kit::KitConsole::setDebugLinesWanted(true);
    callEach();
    kit::KitConsole::setDebugLinesWanted(false);
    // Both createListLocal and createListLocalV2 print "[Core] createListLocal". The renewal calls
    // print their own wording with the values, for example "ENABLE x VALUE: 50 - 3" for
    // setRenewSetting(50, 3). The second setCountryCode still prints its debug line.
    EXPECT_EQ(outputLines().mid(plain),
              (QStringList{"[Core] setSaveFile", "[Core] setApiHostURL", "[Core] setApiToken", "[Core] setCountryCode",
                           "[Core] setSetting", "ENABLE x RENEW: true", "ENABLE x VALUE: 50 - 3",
                           "[Core] startTcpComunicate", "[Core] createLocal", "[Core] createListLocal",
                           "[Core] createListLocal", "[Core] killInstance", "[Core] getListForward", "[Core] startHttp",
                           "[Core] setCountryCode"}));
}

// Debug lines are left off here, so this checks the lines that always print.
TEST_F(CoreBridgeTest, SecretsNeverReachTheLines) {
    core.setApiToken(QStringLiteral("ACCESS-SECRET"), QStringLiteral("REFRESH-SECRET"), {});
    core.updateAuth(true, QStringLiteral("joe"), QStringLiteral("PASSWORD-SECRET"));
    core.startTcpComunicate(1, QStringLiteral("CHANNEL-SECRET"));
    // Joined so that one contains() check covers every printed line.
    const QString all = outputLines().join(QLatin1Char('\n'));
    for (const char* secret : {"ACCESS-SECRET", "REFRESH-SECRET", "PASSWORD-SECRET", "CHANNEL-SECRET"}) {
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
    }
}

// length counts UTF-8 bytes, not QChars. "São Paulo" has 9 characters and ã takes 2 bytes, giving
// 10. 東京 is 2 × 3 = 6 bytes. 🙂 is one surrogate pair giving 4 bytes. The path has 37 characters
// with ë taking 2 bytes, giving 38.
TEST_F(CoreBridgeTest, TextsCrossAsTheirUtf8BytesWithFourZeroBytesAfter) {
    struct Case {
        QString text;
        int64_t bytes;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/home/Zoë/.local/share/Zantaro/CORESQ"), 38},
        {QStringLiteral("São Paulo"), 10},
        {QStringLiteral("東京"), 6},
        {QStringLiteral("🙂"), 4},
        {QString(), 0},
    };
    for (const auto& c : cases) {
        // Reset per case, so onlyCall finds this case's SetSaveFile and no earlier one.
        FakeCore::instance().reset();
        core.setSaveFile(c.text);
        const auto call = onlyCall("SetSaveFile");
        ASSERT_EQ(call.texts.size(), 1u);
        EXPECT_EQ(call.texts[0].length, c.bytes) << c.text.toStdString();
        EXPECT_EQ(call.texts[0].text, c.text.toStdString());
        // Even the empty QString crosses as a real buffer with length 0, not as a null pointer.
        EXPECT_NE(call.texts[0].buffer, nullptr);
        EXPECT_TRUE(call.texts[0].fourZeroBytes);
    }
}

// ü is 2 bytes in UTF-8, so a length taken from the QChar count would be one short and would cut
// off the closing brace.
TEST_F(CoreBridgeTest, DeviceInformationWithAccentsCrossesWhole) {
    const QString info = QStringLiteral("{\"city\":\"Zürich\",\"deviceId\":\"X\"}");
    core.setApiToken(QStringLiteral("a"), QStringLiteral("r"), info);
    const auto call = onlyCall("SetAPIToken");
    EXPECT_EQ(call.texts[2].length, info.toUtf8().size());
    EXPECT_EQ(call.texts[2].length, info.size() + 1);
    EXPECT_EQ(call.texts[2].text, info.toStdString());
}

// Each text crosses in a block of its own, allocated for the call and freed
// before the bridge returns: the core copies what it keeps, and nothing of a
// text outlives its call.
TEST_F(CoreBridgeTest, EveryBufferIsFreshAndFreedRightAfterTheCall) {
    // Each of these calls sends several texts, so it tests both that each buffer is freed and that
    // no two texts share a block.
    const std::vector<std::function<void()>> calls = {
        [&] {
            core.createListLocalV2(QStringLiteral("k"), QStringLiteral("US"), QStringLiteral("NY"),
                                   QStringLiteral("NYC"), QStringLiteral("isp"), QStringLiteral("1"),
                                   QStringLiteral("p"), 1, -1);
        },
        [&] { core.setSetting(1, 2, QStringLiteral("127.0.0.1:%d"), true, false); },
        [&] { core.setApiToken(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("d")); },
        [&] { core.updateAuth(true, QStringLiteral("u"), QStringLiteral("p")); },
    };
    size_t count = 0;
    for (const auto& call : calls) {
        FakeCore::instance().reset();
        // Records allocations from here until stop(). Stopping before FakeCore's record is read
        // keeps the test's own allocations out of the log.
        test::AllocationLog log;
        call();
        log.stop();
        // allocatedThenFreed can be trusted only if the log kept every entry.
        ASSERT_FALSE(log.overflowed());
        const auto recorded = FakeCore::instance().calls();
        ASSERT_EQ(recorded.size(), 1u);
        std::set<const void*> own;
        for (const auto& text : recorded[0].texts) {
            ++count;
            own.insert(text.buffer);
            EXPECT_TRUE(log.allocatedThenFreed(text.buffer)) << recorded[0].name;
        }
        // Within one call every text has its own block.
        EXPECT_EQ(own.size(), recorded[0].texts.size()) << recorded[0].name;
    }
    // createListLocalV2 sends 7 texts, setSetting sends 3 (format, client tech, server tech),
    // setApiToken sends 3 and updateAuth sends 2, so 15 in all.
    EXPECT_EQ(count, 7u + 3u + 3u + 2u);
}

TEST_F(CoreBridgeTest, MakeCStringRefusesTextsThatAreNoValidUtf16) {
    // A lone high surrogate, with no low surrogate after it, is not valid UTF-16.
    const QString loneSurrogate(QChar(0xD800));
    CString text = makeCString(QStringLiteral("a") + loneSurrogate);
    // Refusal leaves an empty CString with a null pointer and size 0.
    EXPECT_EQ(text.data(), nullptr);
    EXPECT_EQ(text.size(), 0);
    CString moved = makeCString(QStringLiteral("ok"));
    CString target = std::move(moved);
    // Moving out of a CString leaves the source with a null pointer and the target with the text.
    EXPECT_EQ(moved.data(), nullptr);
    ASSERT_NE(target.data(), nullptr);
    EXPECT_EQ(std::string(target.data()), "ok");
}

TEST_F(CoreBridgeTest, SetSettingSendsTheFormatWithoutLoopbackAndTheTechsAsFourLetters) {
    struct Case {
        QString format;
        bool clientSocks;
        bool serverSocks;
        std::string sentFormat;
        std::string client;
        std::string server;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("127.0.0.1:%d"), false, false, ":%d", "http", "http"},
        {QStringLiteral("127.0.0.1:%d"), true, true, ":%d", "sock", "sock"},
        {QStringLiteral("192.168.1.7:%d"), true, false, "192.168.1.7:%d", "sock", "http"},
        {QStringLiteral("127.0.0.1:%d|127.0.0.1:%d"), false, true, ":%d|:%d", "http", "sock"},
    };
    for (const auto& c : cases) {
        FakeCore::instance().reset();
        EXPECT_TRUE(core.setSetting(60000, 20, c.format, c.clientSocks, c.serverSocks));
        const auto call = onlyCall("SetSetting");
        EXPECT_EQ(call.numbers, (std::vector<int64_t>{60000, 20}));
        EXPECT_EQ(call.texts[0].text, c.sentFormat);
        // The length matches the format after stripping, so the bytes sent end where the text
        // ends.
        EXPECT_EQ(call.texts[0].length, static_cast<int64_t>(c.sentFormat.size()));
        EXPECT_EQ(call.texts[1].text, c.client);
        EXPECT_EQ(call.texts[2].text, c.server);
        EXPECT_TRUE(call.texts[1].fourZeroBytes);
        EXPECT_TRUE(call.texts[2].fourZeroBytes);
    }
}

// The second restoreData still prints its debug line but reaches the core no second time. The bare
// path line printed in between comes from the single restore that ran.
TEST_F(CoreBridgeTest, TheDataFileRestoresOncePerRun) {
    const QString path = core.coreSQPath();
    kit::KitConsole::setDebugLinesWanted(true);
    core.restoreData(path);
    core.restoreData(path);
    kit::KitConsole::setDebugLinesWanted(false);
    EXPECT_TRUE(core.isRestore());
    EXPECT_EQ(FakeCore::instance().callsTo("RestoreData").size(), 1u);
    EXPECT_EQ(onlyCall("RestoreData").texts[0].text, path.toStdString());
    EXPECT_EQ(outputLines(), (QStringList{"[Core] restoreData " + path, path, "[Core] restoreData " + path}));
}

TEST_F(CoreBridgeTest, TheDataFileLiesInThePrivateDataFolder) {
    const auto folder = home.path() / "data" / "Zantaro";
    EXPECT_EQ(core.coreSQPath(), QString::fromStdString((folder / "CORESQ").string()));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask keeps the setuid, setgid and sticky bits, so any bit beyond owner rwx fails the
    // check.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(CoreBridgeTest, TheForwardListComesBackAsAnArrayAndItsBlockIsFreed) {
    struct Case {
        std::optional<std::string> core;
        QString read;
    };
    // "null", the empty string and no result at all (nullopt) all read back as "[]". A real array
    // comes back as given, non-ASCII text included.
    for (const auto& c :
         {Case{"[{\"index\":60001}]", QStringLiteral("[{\"index\":60001}]")}, Case{"null", QStringLiteral("[]")},
          Case{"", QStringLiteral("[]")}, Case{std::nullopt, QStringLiteral("[]")},
          Case{"[{\"city\":\"Zürich\"}]", QStringLiteral("[{\"city\":\"Zürich\"}]")}}) {
        FakeCore::instance().setForwardList(c.core);
        test::AllocationLog log;
        EXPECT_EQ(core.getListForward(), c.read);
        log.stop();
        // The freeing check applies only when the core handed back a block.
        if (c.core) {
            EXPECT_TRUE(log.allocatedThenFreed(FakeCore::instance().lastForwardListBlock()));
        }
    }
}

// Runs testProxies on a thread of its own, as the application does.
std::future<bool> testPage(qint64 page, qint64 total, SZantaroCore::PortTestCallback callback) {
    // The returned future is one from std::async, so destroying it without get() also waits for
    // testProxies to finish.
    return std::async(std::launch::async,
                      [=] { return SZantaroCore::shared().testProxies(60000, page, total, callback); });
}

// Seven ports run but page 0 tests only 60000–60004, so a page is five ports. Port 60001 passes
// and the rest fail.
TEST_F(CoreBridgeTest, AFullPageIsTestedBeforeTestProxiesReturns) {
    for (int port = 60000; port < 60007; ++port) FakeCore::instance().setInstanceRunning(port, true);
    FakeCore::instance().setTestHostResult(60001, true);
    FakeCore::instance().holdTestHost(true);

    std::map<qint64, PortTestOutcome> outcomes;
    QThread* callbackThread = nullptr;
    auto page0 = testPage(0, 7, [&](qint64 index, PortTestOutcome outcome) {
        outcomes[index] = outcome;
        callbackThread = QThread::currentThread();
        return false;
    });
    // While TestHost is held, testProxies must still be blocked after 100 ms, because a full page
    // waits for its tests.
    EXPECT_EQ(page0.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    FakeCore::instance().holdTestHost(false);
    ASSERT_TRUE(page0.get());
    // The callbacks arrive later, on the application thread, so they are waited for after get().
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 5; }));
    EXPECT_EQ(callbackThread, QCoreApplication::instance()->thread());
    // Outcomes are keyed by index, so index 0 is port 60000 and index 1 is port 60001.
    EXPECT_EQ(outcomes[0], PortTestOutcome::failed);
    EXPECT_EQ(outcomes[1], PortTestOutcome::passed);
    std::set<int64_t> tested;
    for (const auto& call : FakeCore::instance().callsTo("TestHost")) tested.insert(call.numbers[0]);
    EXPECT_EQ(tested, (std::set<int64_t>{60000, 60001, 60002, 60003, 60004}));
}

// Page 1 of 7 covers only indices 5 and 6. This short page returns false at once, and its outcomes
// come only after the held tests are released.
TEST_F(CoreBridgeTest, TheLastPartialPageReturnsWithoutWaiting) {
    for (int port = 60000; port < 60007; ++port) FakeCore::instance().setInstanceRunning(port, true);
    FakeCore::instance().holdTestHost(true);

    std::map<qint64, PortTestOutcome> outcomes;
    auto page1 = testPage(1, 7, [&](qint64 index, PortTestOutcome outcome) {
        outcomes[index] = outcome;
        return false;
    });
    // Returns while both tests are still held inside the core.
    ASSERT_EQ(page1.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(page1.get());
    EXPECT_TRUE(outcomes.empty());
    FakeCore::instance().holdTestHost(false);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_TRUE(outcomes.count(5) && outcomes.count(6));
}

// Page 2 of 10 would begin at index 10, past the last index 9, and total 0 has no index at all.
// Neither makes a core call or a callback, which the 50 ms spin gives time to show.
TEST_F(CoreBridgeTest, APageBeyondTheLastIndexStartsNothing) {
    std::atomic<int> calls = 0;
    EXPECT_FALSE(testPage(2, 10, [&](qint64, PortTestOutcome) { return ++calls, false; }).get());
    EXPECT_FALSE(testPage(0, 0, [&](qint64, PortTestOutcome) { return ++calls, false; }).get());
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(FakeCore::instance().calls().empty());
}

// No port is marked running, so each of the five gets notRunning without a TestHost call. The full
// page still returns true.
TEST_F(CoreBridgeTest, APortWithoutAForwardIsNotRunningAndNeverTested) {
    std::map<qint64, PortTestOutcome> outcomes;
    EXPECT_TRUE(testPage(0, 5, [&](qint64 index, PortTestOutcome outcome) {
                    outcomes[index] = outcome;
                    return false;
                }).get());
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 5; }));
    for (const auto& [index, outcome] : outcomes) EXPECT_EQ(outcome, PortTestOutcome::notRunning) << index;
    EXPECT_TRUE(FakeCore::instance().callsTo("TestHost").empty());
    EXPECT_FALSE(outputLines().contains(QStringLiteral("[Core] testProxy")));
}

// The completion must run on the application thread, at least 1000 ms after the call and before
// 4000 ms, and CleanHistory must be called exactly once.
TEST_F(CoreBridgeTest, ClearingTheHistoryInTheBackgroundCompletesOnTheMainThreadASecondLater) {
    QThread* completedOn = nullptr;
    QElapsedTimer clock;
    qint64 elapsed = 0;
    clock.start();
    core.cleanHistoryInBackground([&] {
        completedOn = QThread::currentThread();
        elapsed = clock.elapsed();
    });
    ASSERT_TRUE(waitUntil([&] { return completedOn != nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(FakeCore::instance().callsTo("CleanHistory").size(), 1u);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 4000);
}

}  // namespace
}  // namespace zantaro::shell
