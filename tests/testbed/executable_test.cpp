// zantaro-testbed from the command line: it prints what it serves and its
// demo account, serves, and stops cleanly on SIGTERM or SIGINT.
#include "child_process.h"
#include "testbed_fixture.h"

#include "support/free_ports.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>

#include <regex>

namespace zantaro::testbed {
namespace {

using testing::ChildProcess;

// Reads the banner up to its last line; the lines, or none when it did not come.
std::optional<std::vector<std::string>> banner(ChildProcess& child) {
    std::vector<std::string> lines;
    while (auto line = child.readLine(std::chrono::seconds(15))) {
        lines.push_back(*line);
        if (line->rfind("demo account:", 0) == 0) return lines;
    }
    return std::nullopt;
}

uint16_t restPortOf(const std::vector<std::string>& lines) {
    std::smatch match;
    static const std::regex Rest(R"(REST base URL: http://127\.0\.0\.1:(\d+))");
    for (const auto& line : lines) {
        if (std::regex_search(line, match, Rest)) return static_cast<uint16_t>(std::stoi(match[1]));
    }
    return 0;
}

TEST(Executable, PrintsWhatItServesAndStopsOnSigterm) {
    ChildProcess child({ZANTARO_TESTBED_EXECUTABLE});
    auto lines = banner(child);
    ASSERT_TRUE(lines) << child.readAll(std::chrono::milliseconds(100));
    std::string text;
    for (const auto& line : *lines) text += line + "\n";
    EXPECT_NE(text.find("upstream 0: 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("upstream 2: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(text.find("destination echo.testbed: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(text.find("destination udp-echo.testbed: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(text.find("demo account: demo@zantaro.test / demo-pass-1234 (access token tb-demo-access-token)"),
              std::string::npos);

    uint16_t port = restPortOf(*lines);
    ASSERT_NE(port, 0);
    auto info = testing::httpRequest(port, "GET", "/_testbed/info");
    ASSERT_EQ(info.status, 200);
    EXPECT_EQ(info.json()["demoAccount"]["email"], "demo@zantaro.test");
    EXPECT_EQ(testing::httpRequest(port, "GET", "/app/module_setting/v1/configs/get-config", testing::serviceHeaders())
                  .status,
              200);

    child.signal(SIGTERM);
    EXPECT_EQ(child.waitExit(std::chrono::seconds(10)), 0);
    auto output = child.readAll(std::chrono::milliseconds(500));
    EXPECT_NE(output.find("stopping on SIGTERM\nstopped\n"), std::string::npos) << output;
}

TEST(Executable, TakesItsPortsAndCountsAndStopsOnSigint) {
    // Outside the ports handed out for outgoing connections, which the tests
    // running beside this one could take before the child binds it.
    const auto restPort = static_cast<uint16_t>(zantaro::test::findFreePortRange(1));
    ASSERT_NE(restPort, 0);
    ChildProcess child(
        {ZANTARO_TESTBED_EXECUTABLE, "--rest-port", std::to_string(restPort), "--upstreams", "1", "--proxies", "20"});
    auto lines = banner(child);
    ASSERT_TRUE(lines) << child.readAll(std::chrono::milliseconds(100));
    EXPECT_EQ(restPortOf(*lines), restPort);
    std::string text;
    for (const auto& line : *lines) text += line + "\n";
    EXPECT_NE(text.find("upstream 0: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(text.find(", 20 proxies"), std::string::npos);
    EXPECT_EQ(text.find("upstream 1:"), std::string::npos);

    child.signal(SIGINT);
    EXPECT_EQ(child.waitExit(std::chrono::seconds(10)), 0);
    EXPECT_NE(child.readAll(std::chrono::milliseconds(500)).find("stopped"), std::string::npos);
}

// A demo's testbed keeps its ports and its accounts in a state folder, so a
// client that kept its sign-in and forwards finds the same service again.
TEST(Executable, WithAStateFolderKeepsItsPortsAndAccountsAcrossRuns) {
    const std::map<std::string, std::string> Form{{"Content-Type", "application/x-www-form-urlencoded"}};
    zantaro::test::TempDir folder;
    const std::string state = (folder.path() / "state").string();
    // The first run takes its ports from a saved state too: ports it picked
    // itself come from the range handed out for outgoing connections, which
    // the tests running beside this one could hold when the second run binds
    // them again.
    const int64_t base = zantaro::test::findFreePortRange(6);
    ASSERT_NE(base, 0);
    std::filesystem::create_directories(state);
    std::ofstream(std::filesystem::path(state) / "testbed-state.json")
        << R"({"ports": {"rest": )" << base << R"(, "upstreams": [)" << base + 1 << R"(], "echo": )" << base + 2
        << R"(, "http": )" << base + 3 << R"(, "bulk": )" << base + 4 << R"(, "udpEcho": )" << base + 5 << "}}";
    uint16_t port = 0;
    std::string access;
    std::string refresh;
    {
        ChildProcess child({ZANTARO_TESTBED_EXECUTABLE, "--state", state, "--upstreams", "1", "--proxies", "20"});
        auto lines = banner(child);
        ASSERT_TRUE(lines) << child.readAll(std::chrono::milliseconds(100));
        port = restPortOf(*lines);
        ASSERT_EQ(port, base);
        auto signIn = testing::httpRequest(port, "POST", "/shared/module_auth/v1/login", Form,
                                           "email=demo%40zantaro.test&password=demo-pass-1234&deviceInfo=x");
        ASSERT_EQ(signIn.status, 200) << signIn.body;
        access = signIn.json()["result"]["tokens"]["access"]["token"];
        refresh = signIn.json()["result"]["tokens"]["refresh"]["token"];
        child.signal(SIGTERM);
        EXPECT_EQ(child.waitExit(std::chrono::seconds(10)), 0);
    }
    {
        ChildProcess child({ZANTARO_TESTBED_EXECUTABLE, "--state", state, "--upstreams", "1", "--proxies", "20"});
        auto lines = banner(child);
        ASSERT_TRUE(lines) << child.readAll(std::chrono::milliseconds(100));
        EXPECT_EQ(restPortOf(*lines), port);
        const auto info = testing::httpRequest(port, "GET", "/shared/module_account/v1/getInfo",
                                               {{"Authorization", "Bearer " + access}});
        EXPECT_EQ(info.status, 200) << info.body;
        const auto renewed = testing::httpRequest(port, "POST", "/shared/module_auth/v1/refresh-tokens", Form,
                                                  "refreshToken=" + refresh + "&deviceInfo=x");
        EXPECT_EQ(renewed.status, 200) << renewed.body;
        child.signal(SIGINT);
        EXPECT_EQ(child.waitExit(std::chrono::seconds(10)), 0);
    }
}

// A fresh state folder keeps the ports the testbed picked, for the next run.
TEST(Executable, AFreshStateFolderSavesThePortsItPicked) {
    zantaro::test::TempDir folder;
    const std::string state = (folder.path() / "state").string();
    ChildProcess child({ZANTARO_TESTBED_EXECUTABLE, "--state", state, "--upstreams", "1", "--proxies", "20"});
    auto lines = banner(child);
    ASSERT_TRUE(lines) << child.readAll(std::chrono::milliseconds(100));
    const uint16_t port = restPortOf(*lines);
    ASSERT_NE(port, 0);
    child.signal(SIGTERM);
    EXPECT_EQ(child.waitExit(std::chrono::seconds(10)), 0);
    const auto saved = nlohmann::json::parse(std::ifstream(std::filesystem::path(state) / "testbed-state.json"));
    EXPECT_EQ(saved["ports"]["rest"], port);
    EXPECT_EQ(saved["ports"]["upstreams"].size(), 1u);
}

TEST(Executable, RefusesAStateFileItCannotRead) {
    zantaro::test::TempDir folder;
    std::ofstream(folder.path() / "testbed-state.json") << "{ not json";
    auto result = testing::runCommand({ZANTARO_TESTBED_EXECUTABLE, "--state", folder.path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("is not a saved state"), std::string::npos) << result.output;
}

TEST(Executable, RefusesBadOptionsWithAMessage) {
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"--rest-port", "seventy"}, std::vector<std::string>{"--nonsense", "1"},
          std::vector<std::string>{"--upstreams"}}) {
        arguments.insert(arguments.begin(), ZANTARO_TESTBED_EXECUTABLE);
        auto result = testing::runCommand(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("zantaro-testbed: "), std::string::npos) << result.output;
    }
}

}  // namespace
}  // namespace zantaro::testbed
