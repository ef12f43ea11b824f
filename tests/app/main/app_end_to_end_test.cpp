// The application as a user runs it, with the real core and the testbed: the
// `zantaro` executable starts offscreen, signed in, restores the forward its
// data file keeps, and curl reaches a testbed destination through the
// restored port.
#include "app_folders.h"
#include "service/token_records.h"
#include "shell/settings/settings_store.h"

#include "mgr/data_file.h"
#include "settings.h"

#include "support/child_process.h"
#include "support/file_mode.h"
#include "support/free_ports.h"
#include "support/process_environment.h"
#include "support/saved_forward.h"
#include "support/temp_dir.h"
#include "testbed/destinations/destinations.h"
#include "testbed/testbed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <filesystem>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace zantaro::shell {
namespace {

using namespace std::chrono_literals;

// Binds (or connects) a fresh TCP socket to the port on 127.0.0.1; true when that worked.
bool onLoopback(uint16_t port, int (*call)(int, const sockaddr*, socklen_t)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = call(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool canBind(uint16_t port) {
    return onLoopback(port, ::bind);
}

bool accepts(uint16_t port) {
    return onLoopback(port, ::connect);
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits for the process to end; its wait status, or nothing when it still runs.
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t read = 0;
        while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), read);
        ::pclose(pipe);
    }
    return output;
}

class ApplicationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        test::setEnvironment("XDG_CONFIG_HOME", home.path() / "config");
        test::setEnvironment("XDG_DATA_HOME", home.path() / "data");
        test::setEnvironment("ZANTARO_SECRETS_BACKEND", "file");
        test::setEnvironment("QT_QPA_PLATFORM", "offscreen");
        // The instance lock and its socket: this test's own, so applications
        // of tests that run side by side never meet.
        platform::ensurePrivateFolder(home.path() / "run");
        test::setEnvironment("XDG_RUNTIME_DIR", home.path() / "run");
        testbed.start();
    }

    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGTERM);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        if (HasFailure()) {
            std::fprintf(stderr, "--- the application's output ---\n%s\n", readText(logPath()).c_str());
        }
        testbed.stop();
    }

    std::filesystem::path logPath(const char* name = "zantaro.log") const { return home.path() / name; }

    void startApplication() { child = launch(logPath()); }

    // The signed-in account and one forward on the range's second port, as
    // an earlier run left them; that port.
    uint16_t saveEarlierRun() {
        const auto start = static_cast<uint16_t>(test::findFreePortRange(3));
        if (start == 0) return 0;
        const uint16_t port = start + 1;
        settings::write(settings::startPort, start);
        settings::write(settings::limitPort, 3);
        settings::write(settings::httpPort, test::findFreePortRange(1));
        const auto& demo = testbed.demoAccount();
        service::TokenRecords::setTokenRecord(QString::fromLatin1(settings::refreshTokenKey),
                                              models::AuthTokenDetail{std::nullopt, demo.refreshToken});
        service::TokenRecords::setTokenRecord(QString::fromLatin1(settings::accessTokenKey),
                                              models::AuthTokenDetail{std::nullopt, demo.accessToken});
        const core::ProxyConfig saved = test::savedForward(testbed, testbed.proxyOnUpstream(1), port);
        platform::ensurePrivateFolder(platform::dataFolder());
        if (!core::saveDataFile(dataFile(), {saved}, core::kDefaultDataFileKey).empty()) return 0;
        return port;
    }

    static std::string dataFile() { return (platform::dataFolder() / "CORESQ").string(); }

    // Starts the `zantaro` executable with its output in `log`, the testbed
    // as its service.
    pid_t launch(const std::filesystem::path& log) const {
        // Made before the fork: the child may only make async-signal-safe calls.
        std::vector<std::string> environment = test::environmentWith(
            {"ZANTARO_SERVICE_URL=" + testbed.restBaseUrl(), "ZANTARO_IP_INFO_URL=" + testbed.restBaseUrl() + "/json"});
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(ZANTARO_EXECUTABLE), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::execve(ZANTARO_EXECUTABLE, argv, envp.data());
            ::_exit(127);
        }
        return pid;
    }

    test::TempDir home;
    testbed::Testbed testbed;
    pid_t child = -1;
};

TEST_F(ApplicationEndToEnd, StartsSignedInRestoresASavedForwardAndCarriesTrafficThroughIt) {
    const uint16_t port = saveEarlierRun();
    ASSERT_NE(port, 0);
    const auto apiPort = static_cast<uint16_t>(settings::read(settings::httpPort));

    startApplication();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!accepts(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(accepts(port)) << "the restored port never listened";

    const std::string body = run("curl -sS --max-time 10 --socks5-hostname 127.0.0.1:" + std::to_string(port) +
                                 " http://http.testbed/ 2>&1");
    EXPECT_EQ(body, testbed::HttpRootBody);
    EXPECT_EQ(testbed.httpDestinationLog().all().size(), 1u);

    // The local API runs too, on the saved port.
    while (!accepts(apiPort) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(accepts(apiPort));
}

// Ctrl+C in a terminal, or a service manager's stop, ends the application as
// closing its window does: the process exits and the forwards it keeps are
// still in its data file for the next start.
TEST_F(ApplicationEndToEnd, SigtermAndSigintEndItAndLeaveItsDataFileWhole) {
    const uint16_t port = saveEarlierRun();
    ASSERT_NE(port, 0);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        startApplication();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!accepts(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(accepts(port)) << "the restored port never listened";

        ::kill(child, signal);
        const auto status = waitForExit(child, 30s);
        ASSERT_TRUE(status) << "the application still runs";
        child = -1;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        EXPECT_TRUE(canBind(port)) << "the forwarded port outlived the application";

        const auto records = core::loadDataFile(dataFile(), core::kDefaultDataFileKey);
        ASSERT_TRUE(records) << "the data file is not whole";
        ASSERT_EQ(records->size(), 1u);
        EXPECT_EQ(records->front().Index, port);
        EXPECT_EQ(test::modeOf(dataFile()), 0600u);
    }
}

TEST_F(ApplicationEndToEnd, ASecondLaunchAsksTheFirstToRaiseItsWindowAndExits) {
    startApplication();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (readText(logPath()).find("[Core]") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }

    const pid_t second = launch(logPath("second.log"));
    const auto status = waitForExit(second, 30s);
    ASSERT_TRUE(status) << "the second launch still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_NE(readText(logPath("second.log")).find("already running"), std::string::npos);
    EXPECT_EQ(readText(logPath("second.log")).find("[Core]"), std::string::npos) << "the second launch used the core";

    while (readText(logPath()).find("[Window] raise") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline + 10s) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(readText(logPath()).find("[Window] raise"), std::string::npos);
    EXPECT_FALSE(waitForExit(child, 0s)) << "the first instance ended";
}

}  // namespace
}  // namespace zantaro::shell

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
