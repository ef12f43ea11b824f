// Signed install folders holding the test client as their application, a
// socket path in a temporary folder, and bounded waits for what a child
// process prints.
#pragma once

#include "support/child_process.h"
#include "support/signed_folder.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zantaro::test {

class UpdaterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        installed_ = temp_.path() / "installed";
        source_ = temp_.path() / "download" / "new";
        makeSignedApp(installed_, "old");
        makeSignedApp(source_, "new", true, SampleVersionCode + 1);
    }

    // <folder>/bin/zantaro is the test client; share/zantaro/version.txt tells the folders apart.
    static void makeSignedApp(const std::filesystem::path& folder, const std::string& version, bool sign = true,
                              uint64_t versionCode = SampleVersionCode) {
        std::filesystem::create_directories(folder / "bin");
        std::filesystem::copy_file(ZANTARO_TEST_CLIENT, folder / "bin/zantaro");
        ::chmod((folder / "bin/zantaro").c_str(), 0755);
        writeFileWithMode(folder / "share/zantaro/version.txt", version, 0644);
        if (sign) {
            ASSERT_TRUE(signFolder(folder, versionCode));
        }
    }

    static std::string versionOf(const std::filesystem::path& folder) {
        return TempDir::read((folder / "share/zantaro/version.txt").string());
    }

    // True once `condition` holds, within a limit far above any normal wait.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static bool contains(const std::string& file, const std::string& text) {
        return TempDir::read(file).find(text) != std::string::npos;
    }

    std::string socketPath() const { return temp_.file("updater.sock"); }

    // How a peer of a second account (nobody) starts, with this test's
    // folder open to it; nothing unless this is root, who alone can start it.
    std::optional<ChildProcess::Launch> secondAccount() {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || nobody == nullptr) return std::nullopt;
        ::chmod(temp_.path().c_str(), 0755);
        ChildProcess::Launch launch;
        launch.account = ChildProcess::Launch::Account{nobody->pw_uid, nobody->pw_gid};
        return launch;
    }

    // Runs the test client at `program` on the updater's socket to its end
    // and returns what it printed.
    std::string runClient(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const ChildProcess::Launch& launch = {}) {
        const std::string output = temp_.file("client-" + std::to_string(++clients_) + ".out");
        ChildProcess client;
        std::vector<std::string> words{socketPath()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        EXPECT_TRUE(client.start(program.string(), words, output, launch));
        EXPECT_TRUE(client.waitForExit(std::chrono::seconds(30)).has_value());
        return TempDir::read(output);
    }

    TempDir temp_;
    int clients_ = 0;
    std::filesystem::path installed_;
    std::filesystem::path source_;
};

}  // namespace zantaro::test
