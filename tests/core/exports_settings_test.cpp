/*
 * Tests the core's exported setting calls: SetSetting's checks on techs and port ranges, that each
 * getter returns what its setter stored, token and host URL rules, and how SetRenewSetting fills
 * the authentication hooks. Each test starts from reset settings, registry and hooks. The
 * fixture's log sink records every line with its stream, so a test can check what was printed and
 * on which stream. TearDown removes that sink.
 */
#include "zantaro_core.h"

#include "hooks.h"
#include "mgr/registry.h"
#include "runtime.h"
#include "settings.h"
#include "support/free_ports.h"
#include "utils/debug_lines.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace zantaro::core {
namespace {

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting all three singletons lets DefaultsHoldBeforeAnySetter see built-in values
        // whatever test ran before it.
        Settings::instance().resetForTesting();
        Registry::instance().resetForTesting();
        Hooks::instance().clear();
        // The sink may be called from threads other than the test's, so each append takes the
        // mutex that logged() also takes.
        log::setSinkForTesting([this](log::Stream stream, std::string_view text) {
            std::lock_guard lock(mutex);
            lines.emplace_back(stream, std::string(text));
        });
    }
    // An empty sink replaces the one that captures this, so the logger stops calling into a
    // fixture that is being destroyed.
    void TearDown() override { log::setSinkForTesting({}); }

    uint8_t setSetting(int64_t start, int64_t count, const std::string& format, const char* client,
                       const char* server) {
        // The format goes over as a pointer plus explicit length; for ":%d" that is 3, and no
        // terminating NUL is relied on.
        return SetSetting(start, count, format.data(), static_cast<int64_t>(format.size()), client, server);
    }

    // Returns a copy of the text of every line logged on one stream, in logged order, taken under
    // the lock.
    std::vector<std::string> logged(log::Stream stream) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& [s, text] : lines)
            if (s == stream) out.push_back(text);
        return out;
    }

    std::mutex mutex;
    std::vector<std::pair<log::Stream, std::string>> lines;
};

TEST_F(ExportsTest, SetSettingAcceptsOnlyTheTwoTechs) {
    // SetSetting holds the ports of its range: real, free ones.
    const int64_t firstRange = test::findFreePortRange(7);
    // The two ranges differ in size, 7 against 9, so the stored port count alone shows which
    // call's range is in force.
    const int64_t secondRange = test::findFreePortRange(9);
    struct Case {
        const char* client;
        const char* server;
        uint8_t result;
        const char* storedClient;
        const char* storedServer;
    } cases[] = {
        {"http", "sock", 1, "http", "sock"},   {"sock", "http", 1, "sock", "http"},
        {"sock", "socks5", 1, "sock", "sock"},  // only 4 bytes are read
        {"sock", "HTTP", 0, nullptr, nullptr},  // case matters
        {"Http", "http", 0, nullptr, nullptr}, {"tcp", "http", 0, nullptr, nullptr},
        {"", "http", 0, nullptr, nullptr},     {"https", "sock", 1, "http", "sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + "/" + c.server);
        Settings::instance().resetForTesting();
        Registry::instance().resetForTesting();
        // A known accepted state before each case, so a refused case can be checked against it.
        ASSERT_EQ(setSetting(firstRange, 7, "127.0.0.1:%d", "http", "http"), 1);

        EXPECT_EQ(setSetting(secondRange, 9, ":%d", c.client, c.server), c.result);
        const auto range = Settings::instance().portRange();
        if (c.result) {
            EXPECT_EQ(Settings::instance().clientTech.get(), c.storedClient);
            EXPECT_EQ(Settings::instance().serverTech.get(), c.storedServer);
            EXPECT_EQ(range.startPort, secondRange);
            EXPECT_EQ(range.portCount, 9);
            EXPECT_EQ(range.addressFormat, ":%d");
        } else {
            // Nothing changes on a refusal: techs and range stay as they were.
            EXPECT_EQ(Settings::instance().clientTech.get(), "http");
            EXPECT_EQ(Settings::instance().serverTech.get(), "http");
            EXPECT_EQ(range.startPort, firstRange);
            EXPECT_EQ(range.portCount, 7);
            EXPECT_EQ(range.addressFormat, "127.0.0.1:%d");
        }
    }
}

// Calls SetSetting twice with the same range and different techs; the Log stream must then hold
// exactly two lines.
TEST_F(ExportsTest, SetSettingWithUnchangedValuesIsSkipped) {
    const int64_t start = test::findFreePortRange(20);
    ASSERT_EQ(setSetting(start, 20, "127.0.0.1:%d", "http", "sock"), 1);
    ASSERT_EQ(setSetting(start, 20, "127.0.0.1:%d", "sock", "sock"), 1);
    auto lines = logged(log::Stream::Log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Ports " + std::to_string(start) + "-" + std::to_string(start + 19) + " at 127.0.0.1:<port>");
    // The same range again is said in words, as the range itself is.
    EXPECT_EQ(lines[1], "Nothing changes: ports " + std::to_string(start) + "-" + std::to_string(start + 19) +
                            " at 127.0.0.1:<port> are the range in force");
    // The techs are stored even when the range is unchanged.
    EXPECT_EQ(Settings::instance().clientTech.get(), "sock");
}

TEST_F(ExportsTest, DefaultsHoldBeforeAnySetter) {
    EXPECT_EQ(GetEnableAutoRenew(), 0);
    EXPECT_EQ(GetAutoRefreshProxyRateLimit(), 5);
    EXPECT_EQ(GetAutoRefreshProxyCountLimit(), -1);
    EXPECT_EQ(GetLastResonCancelRefresh(), -1);
    EXPECT_EQ(GetNewProtocol(), 1);
    const auto range = Settings::instance().portRange();
    EXPECT_EQ(range.startPort, 0);
    EXPECT_EQ(range.portCount, 0);
    EXPECT_EQ(range.addressFormat, ":%d");
    EXPECT_EQ(Settings::instance().clientTech.get(), "http");
    EXPECT_EQ(Settings::instance().serverTech.get(), "socks5");
    EXPECT_EQ(Settings::instance().clientCountryCode.get(), "VN");
    // Only the length and scheme of the default service URL are checked, not its host.
    EXPECT_EQ(Settings::instance().serviceBaseUrl.get().size(), 24u);
    EXPECT_EQ(Settings::instance().serviceBaseUrl.get().rfind("https://", 0), 0u);
}

TEST_F(ExportsTest, EveryGetterReturnsWhatItsSetterStored) {
    EXPECT_EQ(EnableAutoRenew(1), 1);
    EXPECT_EQ(GetEnableAutoRenew(), 1);
    EXPECT_EQ(EnableAutoRenew(0), 1);
    EXPECT_EQ(GetEnableAutoRenew(), 0);

    // Values are stored as given: a negative rate and a zero count both read back unchanged.
    EXPECT_EQ(SetRenewSetting(-3, 0), 1);  // stored unchanged, no range check
    EXPECT_EQ(GetAutoRefreshProxyRateLimit(), -3);
    EXPECT_EQ(GetAutoRefreshProxyCountLimit(), 0);
    EXPECT_EQ(SetRenewSetting(5, -1), 1);
    EXPECT_EQ(GetAutoRefreshProxyRateLimit(), 5);
    EXPECT_EQ(GetAutoRefreshProxyCountLimit(), -1);

    SetNewProtocol(0);
    EXPECT_EQ(GetNewProtocol(), 0);
    SetNewProtocol(1);
    EXPECT_EQ(GetNewProtocol(), 1);

    // The length argument bounds the read, so only "US" of "USxx" is stored.
    SetClientCountryCode("USxx", 2);
    EXPECT_EQ(Settings::instance().clientCountryCode.get(), "US");

    SetSaveFile("/tmp/zantaro/CORESQ", 19);
    EXPECT_EQ(Settings::instance().dataFilePath.get(), "/tmp/zantaro/CORESQ");
    // The data folder is the save path up to its last slash: "/tmp/zantaro/CORESQ" gives
    // "/tmp/zantaro".
    EXPECT_EQ(dataFolder(), "/tmp/zantaro");

    // The password's length is 5, but the stored password ends at the embedded NUL and reads back
    // as "pa".
    UpdateAuth(1, "user", 4, "pa\0ss", 5);
    const auto auth = Settings::instance().localAuth();
    EXPECT_TRUE(auth.enabled);
    EXPECT_EQ(auth.user, "user");
    EXPECT_EQ(auth.password, "pa");

    EXPECT_GT(GetPID(), 0);
}

TEST_F(ExportsTest, SetAPITokenStoresTheCredentialsAndNeverPrintsTheToken) {
    const std::string access = "eyJhbGciOi.secret-access";
    SetAPIToken(access.data(), static_cast<int64_t>(access.size()), "refresh", 7, "{\"id\":1}", 8);
    EXPECT_EQ(Settings::instance().accessToken.get(), access);
    EXPECT_EQ(Settings::instance().refreshToken.get(), "refresh");
    EXPECT_EQ(Settings::instance().deviceInfo.get(), "{\"id\":1}");

    // The token's digest is a debug line: a normal run prints nothing.
    EXPECT_TRUE(logged(log::Stream::Out).empty());
    // Debug lines are on only around this one call, so any Out line can only come from it.
    log::setDebugLinesWanted(true);
    SetAPIToken(access.data(), static_cast<int64_t>(access.size()), "refresh", 7, "{\"id\":1}", 8);
    log::setDebugLinesWanted(false);
    auto out = logged(log::Stream::Out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("Authorization: Bearer ", 0), 0u);
    EXPECT_EQ(out[0].back(), '\n');
    // The line must not contain "secret", a part of the access token, even though the token itself
    // was stored in full.
    EXPECT_EQ(out[0].find("secret"), std::string::npos);

    SetAPIToken("", 0, "", 0, "", 0);  // empty credentials are stored as empty
    EXPECT_EQ(Settings::instance().accessToken.get(), "");
    EXPECT_EQ(Settings::instance().deviceInfo.get(), "");
}

TEST_F(ExportsTest, SetAPIHostURLKeepsTokensOffPlainHttp) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://127.0.0.1:9/service", true},
        {"http://127.0.0.1:8443", true},
        {"http://[::1]:8443/base", true},
        {"http://localhost:9000", true},
        {"http://service.example", false},
        {"ftp://service.example", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Settings::instance().resetForTesting();
        SetAPIHostURL(c.url, static_cast<int64_t>(std::strlen(c.url)));
        // A refused URL leaves the reset default in place, which differs from the case's URL, so
        // the comparison is false exactly when the URL was refused.
        EXPECT_EQ(Settings::instance().serviceBaseUrl.get() == c.url, c.accepted) << c.url;
    }
}

TEST_F(ExportsTest, SetRenewSettingFillsTheAuthenticationHooks) {
    EXPECT_FALSE(Hooks::instance().authEnabled());
    // Enabling auth alone installs no hook: authEnabled stays false and every check fails.
    UpdateAuth(1, "user", 4, "pass", 4);
    EXPECT_FALSE(Hooks::instance().authValid("user", "pass"));  // empty hook: invalid

    // Only this call installs the hooks. After it, the user and password must match exactly, with
    // case and trailing spaces counting.
    SetRenewSetting(5, -1);
    EXPECT_TRUE(Hooks::instance().authEnabled());
    EXPECT_TRUE(Hooks::instance().authValid("user", "pass"));
    EXPECT_FALSE(Hooks::instance().authValid("user", "Pass"));
    EXPECT_FALSE(Hooks::instance().authValid("user", "pass "));

    // Turning auth off makes even the right credentials invalid.
    UpdateAuth(0, "user", 4, "pass", 4);
    EXPECT_FALSE(Hooks::instance().authEnabled());
    EXPECT_FALSE(Hooks::instance().authValid("user", "pass"));  // switch off: never valid
}

TEST_F(ExportsTest, SetSettingRefusesARangeThatIsNotMadeOfTcpPorts) {
    const int64_t range = test::findFreePortRange(4);
    // A baseline of 4 ports with techs http/sock. Each refused case below must leave its range and
    // its client tech untouched.
    ASSERT_EQ(setSetting(range, 4, "127.0.0.1:%d", "http", "sock"), 1);
    const struct {
        int64_t start, count;
    } cases[] = {
        {0, 5},           // port 0 would hold whatever port the kernel picks
        {-3, 10},         {65530, 10},  // past port 65535
        {70000, 1},       {1, 0},
        {INT64_MAX, 2},   // the end of the range leaves 64 bits
        {1, INT64_MAX},   // a count no walk of the range would finish
    };
    for (const auto& c : cases) {
        // Each case asks for techs "sock"/"sock", so a client tech still at "http" shows the
        // refusal also kept the techs.
        EXPECT_EQ(setSetting(c.start, c.count, "127.0.0.1:%d", "sock", "sock"), 0) << c.start << " + " << c.count;
        EXPECT_EQ(Settings::instance().portRange().startPort, range);
        EXPECT_EQ(Settings::instance().portRange().portCount, 4);
        EXPECT_EQ(Settings::instance().clientTech.get(), "http");
    }
    // The registry's own ChangeSetting refuses a range that runs past 65535 too: 65535 plus 2
    // ports would need 65536. runBlocking waits for its result.
    EXPECT_FALSE(runBlocking(Registry::instance().ChangeSetting(65535, 2, "127.0.0.1:%d")));
    EXPECT_EQ(Settings::instance().portRange().startPort, range);
    EXPECT_EQ(CheckFreePort(0), 0);
}

}  // namespace
}  // namespace zantaro::core
