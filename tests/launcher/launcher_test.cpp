// The road of launch at log-in: the login item's autostart entry names the
// launcher; running the entry's command starts the application beside the
// launcher once, and not again while that instance holds the lock.
#include "app_launch.h"
#include "instance_lock.h"
#include "login_item.h"
#include "private_file.h"
#include "support/child_process.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zantaro::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program of an entry's Exec line, undoing the desktop entry's quoting:
// the string escapes first, then the quoted argument's.
std::string execProgram(const std::string& entry) {
    const auto start = entry.find("\nExec=");
    if (start == std::string::npos) return {};
    const auto end = entry.find('\n', start + 1);
    const std::string value = entry.substr(start + 6, end - start - 6);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        unescaped += value[i];
    }
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return {};
    std::string program;
    for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == '\\' && i + 2 < unescaped.size())
            ++i;
        else if (unescaped[i] == '%' && unescaped[i + 1] == '%')
            ++i;
        program += unescaped[i];
    }
    return program;
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class LoginLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder name that needs the entry's quoting.
        bin = home.path() / "my $apps" / "bin";
        fs::create_directories(bin);
        fs::create_directories(home.path() / "run");
        fs::permissions(home.path() / "run", fs::perms::owner_all);
        fs::copy_file(ZANTARO_LAUNCHER_PATH, bin / "zantaro-launcher");
        fs::copy_file(ZANTARO_STAND_IN_APP_PATH, bin / "zantaro");
        launches = home.path() / "launches";
        test::setEnvironment("XDG_CONFIG_HOME", home.path() / "config");
        test::setEnvironment("XDG_DATA_HOME", home.path() / "data");
        test::setEnvironment("XDG_RUNTIME_DIR", home.path() / "run");
        test::setEnvironment("ZANTARO_TEST_LAUNCH_LOG", launches);
    }

    void TearDown() override {
        for (const auto& line : lines(launches)) {
            if (line.rfind("started ", 0) == 0) ::kill(std::stoi(line.substr(8)), SIGTERM);
        }
    }

    // Runs the entry's command as the session does at log-in; its exit code.
    int logIn() {
        const auto entry = platform::readWholeFile(platform::loginItemPath());
        if (!entry) return -1;
        test::ChildProcess launcher;
        if (!launcher.start(execProgram(*entry), {}, (home.path() / "launcher.out").string())) return -1;
        return launcher.waitForExit(20s).value_or(-1);
    }

    size_t started() const {
        size_t count = 0;
        for (const auto& line : lines(launches)) count += line.rfind("started ", 0) == 0 ? 1 : 0;
        return count;
    }

    test::TempDir home;
    fs::path bin;
    fs::path launches;
};

TEST_F(LoginLaunch, TheEntryStartsTheApplicationOnceAndNotAgainWhileItRuns) {
    ASSERT_TRUE(platform::setLoginItemEnabled(true, bin / "zantaro-launcher"));
    const auto entry = platform::readWholeFile(platform::loginItemPath());
    ASSERT_TRUE(entry);
    EXPECT_EQ(execProgram(*entry), (bin / "zantaro-launcher").string()) << *entry;

    ASSERT_EQ(logIn(), 0);
    ASSERT_TRUE(waitUntil([&] { return started() == 1; })) << "the application never started";
    ASSERT_TRUE(waitUntil([&] { return platform::isInstanceRunning(); }));

    // The launcher decides before it exits: a second start would have been
    // recorded by the time a later one is.
    ASSERT_EQ(logIn(), 0);
    ASSERT_EQ(logIn(), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lines(launches).size(), 1u) << "the launcher started the running application again";

    // Once it has quit, the next log-in starts it again.
    ::kill(std::stoi(lines(launches)[0].substr(8)), SIGTERM);
    ASSERT_TRUE(waitUntil([] { return !platform::isInstanceRunning(); }));
    ASSERT_EQ(logIn(), 0);
    EXPECT_TRUE(waitUntil([&] { return started() == 2; }));
}

TEST_F(LoginLaunch, TurningLaunchAtLoginOffRemovesTheEntry) {
    ASSERT_TRUE(platform::setLoginItemEnabled(true, bin / "zantaro-launcher"));
    ASSERT_TRUE(fs::exists(platform::loginItemPath()));
    ASSERT_TRUE(platform::setLoginItemEnabled(false, bin / "zantaro-launcher"));
    EXPECT_FALSE(fs::exists(platform::loginItemPath()));
    EXPECT_EQ(logIn(), -1) << "nothing is left to start";
}

TEST(AppLaunch, TheApplicationIsLookedForBesideTheLauncher) {
    EXPECT_EQ(applicationBeside("/opt/zantaro/bin/zantaro-launcher"), fs::path("/opt/zantaro/bin/zantaro"));
    test::TempDir folder;
    std::string error;
    EXPECT_EQ(launchIfNotRunning(folder.path() / "missing", folder.path() / "lock", &error), LaunchResult::failed);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace zantaro::launcher
