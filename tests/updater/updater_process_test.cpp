// The built zantaro-updater as a child process on a socket in a temporary
// folder, with a configuration file naming the test's install folder, users
// and throwaway publisher key; its peers are real processes.
#include "updater_fixture.h"

#include "publisher_key.h"
#include "ed25519_key.h"
#include "signed_manifest.h"
#include "support/child_process.h"
#include "unix_socket.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <fstream>
#include <sstream>

#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::test {
namespace {

// The opens of one file from the moment this is made, whoever opens it.
class OpenCounter {
public:
    explicit OpenCounter(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, file.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool watching() const { return fd_ >= 0; }
    int opens() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t count; (count = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int fd_;
    int opens_ = 0;
};

class UpdaterProcessTest : public UpdaterFixture {
protected:
    void startUpdater(const std::string& allowedUsers = std::to_string(::getuid()), bool withKey = true) {
        const std::string config = temp_.file("updater.conf");
        TempDir::write(config, "# test configuration\ninstall_path = " + installed_.string() +
                                   "\nallowed_users = " + allowedUsers + "\n" +
                                   (withKey ? "publisher_key = " + throwawayKeyPair().publicKeyHex + "\n" : ""));
        ::chmod(config.c_str(), 0600);
        ASSERT_TRUE(updater_.start(ZANTARO_UPDATER, {"--config", config, "--listen", socketPath()}, updaterLog()));
        ASSERT_TRUE(eventually([&] { return contains(updaterLog(), "BLESS_RUN_1"); })) << TempDir::read(updaterLog());
    }

    std::string updaterLog() const { return temp_.file("updater.log"); }

    static size_t occurrences(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
        return count;
    }

    // The updater has proven this process and holds its connection.
    bool accepted(pid_t pid) {
        return eventually([&] {
            return contains(updaterLog(), "pid " + std::to_string(pid) + " uid " + std::to_string(::getuid()) +
                                              " runs ");
        });
    }

    ChildProcess updater_;
};

TEST_F(UpdaterProcessTest, TheGenuineApplicationGetsTheVersion) {
    startUpdater();
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "version 1.0.0\n");
    EXPECT_TRUE(contains(updaterLog(), "get version 12"));
    // An exact copy of a signed folder is genuine too, wherever it lies.
    EXPECT_EQ(runClient(source_ / "bin/zantaro", {"version"}), "version 1.0.0\n");
}

TEST_F(UpdaterProcessTest, TheSocketCanComeFromSystemd) {
    constexpr const char* Activator = "/usr/bin/systemd-socket-activate";
    if (::access(Activator, X_OK) != 0) GTEST_SKIP() << "systemd-socket-activate is not installed";
    const std::string config = temp_.file("updater.conf");
    TempDir::write(config, "install_path = " + installed_.string() + "\nallowed_users = " +
                               std::to_string(::getuid()) + "\npublisher_key = " +
                               throwawayKeyPair().publicKeyHex + "\n");
    // The activator listens and hands the socket over as systemd would.
    ASSERT_TRUE(updater_.start(Activator, {"--listen=" + socketPath(), ZANTARO_UPDATER, "--config", config},
                               updaterLog()));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socketPath()); }));
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "version 1.0.0\n") << TempDir::read(updaterLog());
    EXPECT_TRUE(contains(updaterLog(), "BLESS_RUN_1"));
}

TEST_F(UpdaterProcessTest, VersionIsAlsoPrintedOnTheCommandLine) {
    const std::string output = temp_.file("version.out");
    ChildProcess updater;
    ASSERT_TRUE(updater.start(ZANTARO_UPDATER, {"--version"}, output));
    EXPECT_EQ(updater.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(TempDir::read(output), "1.0.0\n");
}

TEST_F(UpdaterProcessTest, OtherExecutablesAreRefusedAndLogged) {
    makeSignedApp(temp_.path() / "unsigned", "x", false);
    const std::filesystem::path otherKey = temp_.path() / "other-key";
    makeSignedApp(otherKey, "x", false);
    ASSERT_TRUE(platform::writeSignedManifest(otherKey, SampleVersionCode,
                                              platform::generateEd25519KeyPair()->privateKeyPem));
    // The executable changed after signing: it still runs, with a byte more.
    const std::filesystem::path tampered = temp_.path() / "tampered";
    makeSignedApp(tampered, "x");
    std::ofstream(tampered / "bin/zantaro", std::ios::binary | std::ios::app) << '\n';
    startUpdater();

    const std::pair<std::filesystem::path, std::string> cases[] = {
        {ZANTARO_TEST_CLIENT, "is not in an install folder"},
        {temp_.path() / "unsigned/bin/zantaro", "no manifest"},
        {otherKey / "bin/zantaro", "bad manifest signature"},
        {tampered / "bin/zantaro", "the running executable differs from the signed bin/zantaro: digest mismatch"},
    };
    for (const auto& [program, reason] : cases) {
        EXPECT_EQ(runClient(program, {"version"}), "closed\n") << program;
        EXPECT_TRUE(contains(updaterLog(), "Code signing check failed with error: ")) << program;
        EXPECT_TRUE(contains(updaterLog(), reason)) << reason << "\n" << TempDir::read(updaterLog());
    }
    // Refusals leave the updater serving.
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "version 1.0.0\n");
}

// Only the files the peer runs are read for it, at the accept and again
// when its request is acted on: a data file of its folder changed after
// signing leaves it genuine until the process maps that file (an install of
// such a folder is refused all the same).
TEST_F(UpdaterProcessTest, ThePeerCheckReadsWhatThePeerRunsWhenItsRequestIsActedOn) {
    const std::filesystem::path data = installed_ / "share/zantaro/version.txt";
    startUpdater();
    const std::pair<const char*, std::string> cases[] = {
        {"as signed", "version 1.0.0\n"},
        {"changed after signing", "closed\n"},
    };
    for (const auto& [content, answer] : cases) {
        SCOPED_TRACE(content);
        if (std::string(content) != "as signed") TempDir::write(data.string(), content);
        EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "version 1.0.0\n");
        // Checked at the accept while the file is not mapped; mapped before the request.
        const std::string output = temp_.file(std::string("mapped-") + content + ".out");
        ChildProcess client;
        ASSERT_TRUE(client.start((installed_ / "bin/zantaro").string(), {socketPath(), "mapped-version", data},
                                 output));
        ASSERT_TRUE(eventually([&] {
            return contains(updaterLog(), "pid " + std::to_string(client.pid()) + " uid " +
                                              std::to_string(::getuid()) + " runs ");
        })) << TempDir::read(updaterLog());
        client.sendLine("go");
        ASSERT_EQ(client.waitForExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(TempDir::read(output), "connected\n" + answer);
    }
    EXPECT_TRUE(contains(updaterLog(), "it maps share/zantaro/version.txt: digest mismatch"))
        << TempDir::read(updaterLog());
}

// What the kernel records at connect time is a pid; the code behind it can
// change. A process that connects, forks and then runs the genuine program
// passes the accept, but its child, which sends the request, is not the
// process that was checked; a genuine program started with a loader
// variable runs code of its starter's choosing.
TEST_F(UpdaterProcessTest, APeerThatIsNotTheGenuineProgramInDisguiseIsRefused) {
    startUpdater();
    const std::string genuine = (installed_ / "bin/zantaro").string();

    // The updater is held still until the spoof runs the genuine program.
    ::kill(updater_.pid(), SIGSTOP);
    const std::string spoofed = temp_.file("spoof.out");
    ChildProcess spoof;
    ASSERT_TRUE(spoof.start(ZANTARO_SPOOF_PEER, {socketPath(), ZANTARO_TEST_CLIENT, genuine, socketPath(), "listen"},
                            spoofed));
    const bool execed = eventually([&] {
        std::error_code ignored;
        return std::filesystem::read_symlink("/proc/" + std::to_string(spoof.pid()) + "/exe", ignored) == genuine;
    });
    ::kill(updater_.pid(), SIGCONT);
    ASSERT_TRUE(execed);
    ASSERT_TRUE(spoof.sendLine("go"));
    ASSERT_TRUE(eventually([&] { return contains(spoofed, "closed\n"); })) << TempDir::read(spoofed);
    EXPECT_FALSE(contains(spoofed, "version"));
    EXPECT_TRUE(contains(updaterLog(), " on the connection of pid " + std::to_string(spoof.pid())))
        << TempDir::read(updaterLog());
    // The genuine program, on a connection of its own, is served, in its
    // own time: it runs beside the child whose request was refused.
    EXPECT_TRUE(eventually([&] { return contains(spoofed, "connected\n"); })) << TempDir::read(spoofed);

    for (const char* variable : {"LD_PRELOAD=libm.so.6", "LD_LIBRARY_PATH=/nonexistent", "LD_AUDIT="}) {
        SCOPED_TRACE(variable);
        const std::string output = temp_.file("loader.out");
        ChildProcess client;
        ASSERT_TRUE(client.start("/usr/bin/env", {variable, genuine, socketPath(), "version"}, output));
        const pid_t pid = client.pid();  // env runs the program in its own process
        ASSERT_EQ(client.waitForExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(TempDir::read(output), "closed\n");
        const std::string name(variable, std::string_view(variable).find('='));
        EXPECT_TRUE(contains(updaterLog(), "pid " + std::to_string(pid) + " uid " +
                                               std::to_string(::getuid()) + ": it was started with " + name))
            << TempDir::read(updaterLog());
    }
    EXPECT_EQ(runClient(genuine, {"version"}), "version 1.0.0\n");
}

// A library preloaded into the genuine program can hide the variable that
// brought it in before the program connects; what the process runs still
// names it, and the refusal names the file.
TEST_F(UpdaterProcessTest, APreloadedLibraryThatHidesItsVariableIsRefusedForWhatTheProcessRuns) {
    startUpdater();
    const std::string genuine = (installed_ / "bin/zantaro").string();
    // As the kernel names them: by their real paths.
    const std::string library = std::filesystem::canonical(ZANTARO_HIDE_LOADER_VARIABLES).string();
    // A copy of a system library loaded in place of the real one, where the
    // loader was told to look first.
    std::filesystem::create_directories(temp_.path() / "copies");
    const std::filesystem::path copies = std::filesystem::canonical(temp_.path() / "copies");
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libm.so.6", copies / "libm.so.6");
    const struct {
        const char* name;
        std::vector<std::string> variables;
        std::vector<std::string> named;  // one of these files is named
    } cases[] = {
        {"LD_PRELOAD", {"LD_PRELOAD=" + library}, {library}},
        {"LD_LIBRARY_PATH", {"LD_PRELOAD=" + library, "LD_LIBRARY_PATH=" + copies.string()},
         {library, (copies / "libm.so.6").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = temp_.file(std::string("hidden-") + c.name + ".out");
        std::vector<std::string> words = c.variables;
        words.insert(words.end(), {genuine, socketPath(), "version"});
        ChildProcess client;
        ASSERT_TRUE(client.start("/usr/bin/env", words, output));
        const pid_t pid = client.pid();  // env runs the program in its own process
        ASSERT_EQ(client.waitForExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(TempDir::read(output), "closed\n");
        const std::string log = TempDir::read(updaterLog());
        const std::string refused = "pid " + std::to_string(pid) + " uid " + std::to_string(::getuid()) + ": it runs ";
        EXPECT_TRUE(std::any_of(c.named.begin(), c.named.end(), [&](const std::string& file) {
            return log.find(refused + file + ", which is neither a file of its signed folder nor a system library") !=
                   std::string::npos;
        })) << log;
        // The variables were hidden indeed: the start environment showed none.
        EXPECT_EQ(log.find("pid " + std::to_string(pid) + " uid " + std::to_string(::getuid()) +
                           ": it was started with"),
                  std::string::npos)
            << log;
    }
    // The genuine program, with its system libraries, is served.
    EXPECT_EQ(runClient(genuine, {"version"}), "version 1.0.0\n");
}

// A burst of requests in one write costs root no second proof: nothing of
// the program is opened again while its requests are answered, and the
// connection is closed once it passes the bound.
TEST_F(UpdaterProcessTest, ABurstOfRequestsCostsNoSecondProofAndIsCutAtTheBound) {
    startUpdater();
    const std::filesystem::path program = installed_ / "bin/zantaro";
    const std::string output = temp_.file("burst.out");
    ChildProcess client;
    ASSERT_TRUE(client.start(program.string(), {socketPath(), "burst", "600"}, output));
    const pid_t pid = client.pid();
    ASSERT_TRUE(accepted(pid)) << TempDir::read(updaterLog());
    OpenCounter reads(program);
    ASSERT_TRUE(reads.watching());

    client.sendLine("go");
    ASSERT_EQ(client.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(TempDir::read(output), "connected\nanswered 10\nclosed\n");
    EXPECT_EQ(reads.opens(), 0);
    EXPECT_TRUE(
        contains(updaterLog(), ": pid " + std::to_string(pid) + " sent more than 10 requests in a second, closed"))
        << TempDir::read(updaterLog());
    EXPECT_EQ(occurrences(TempDir::read(updaterLog()), "get version 12"), 10u);
}

// One account holds a few connections; the rest are refused at the accept,
// before anything of them is read, and the account's own ones are served.
TEST_F(UpdaterProcessTest, AnAccountHoldsAFewConnectionsAndTheRestAreRefused) {
    startUpdater();
    const std::string output = temp_.file("hold.out");
    ChildProcess holder;
    ASSERT_TRUE(holder.start((installed_ / "bin/zantaro").string(), {socketPath(), "hold", "50"}, output));
    const pid_t pid = holder.pid();
    ASSERT_TRUE(eventually([&] { return contains(output, "connected 50"); }));
    holder.sendLine("go");
    ASSERT_EQ(holder.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(TempDir::read(output), "connected 50\nanswered 4 closed 46\n");
    EXPECT_TRUE(contains(updaterLog(), "connection refused: pid " + std::to_string(pid) + " uid " +
                                           std::to_string(::getuid()) + ": uid " + std::to_string(::getuid()) +
                                           " holds 4 connections already"))
        << TempDir::read(updaterLog());
    EXPECT_EQ(occurrences(TempDir::read(updaterLog()), "pid " + std::to_string(pid) + " uid " +
                                                           std::to_string(::getuid()) + " runs "),
              4u);
}

// While one account holds all it may, another account's genuine peer is
// served all the same.
TEST_F(UpdaterProcessTest, AnAccountHoldingAllItMayLocksNoOtherAccountOut) {
    const auto second = secondAccount();
    if (!second) GTEST_SKIP() << "the second account's peer needs root to be started as nobody";
    startUpdater(std::to_string(::getuid()) + " " + std::to_string(second->account->uid));

    const std::string held = temp_.file("hold.out");
    ChildProcess holder;
    ASSERT_TRUE(holder.start((installed_ / "bin/zantaro").string(), {socketPath(), "hold", "200"}, held));
    ASSERT_TRUE(eventually([&] { return contains(held, "connected 200"); }));

    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}, *second), "version 1.0.0\n")
        << TempDir::read(updaterLog());

    holder.sendLine("go");
    ASSERT_EQ(holder.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(TempDir::read(held), "connected 200\nanswered 4 closed 196\n");
}

// A refused account connecting in a loop leaves a few lines, not one per try.
TEST_F(UpdaterProcessTest, ARefusedAccountConnectingInALoopLeavesAFewLines) {
    startUpdater("65534");
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"knock", "100"}), "knocked 100\n");
    EXPECT_EQ(occurrences(TempDir::read(updaterLog()), ": user not allowed\n"), 5u) << TempDir::read(updaterLog());
}

TEST_F(UpdaterProcessTest, AUserNotAllowedIsRefused) {
    startUpdater("65534");
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "closed\n");
    EXPECT_TRUE(contains(updaterLog(), "uid " + std::to_string(::getuid()) + ": user not allowed"));
}

TEST_F(UpdaterProcessTest, APeerThatHasExitedIsRefused) {
    startUpdater();
    // The updater is held still while a process connects and ends, so the
    // connection waits in the backlog of a peer that no longer exists.
    ::kill(updater_.pid(), SIGSTOP);
    const pid_t peer = ::fork();
    if (peer == 0) {
        platform::connectUnixSocket(socketPath());
        ::_exit(0);
    }
    ::waitpid(peer, nullptr, 0);
    ::kill(updater_.pid(), SIGCONT);
    EXPECT_TRUE(eventually([&] { return contains(updaterLog(), "pid " + std::to_string(peer)); }));
    EXPECT_TRUE(contains(updaterLog(), "the process has ended")) << TempDir::read(updaterLog());
}

TEST_F(UpdaterProcessTest, AnInstallForAnotherPathIsRefused) {
    startUpdater();
    const std::filesystem::path elsewhere = temp_.path() / "elsewhere";
    makeSignedApp(elsewhere, "elsewhere");
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"install", source_.string(), elsewhere.string()}),
              "message ERROR NOT_ALLOWED\n");
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"install", source_.string(), "relative/path"}),
              "message ERROR URL\n");
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"install", source_.string() + "/../new", installed_.string()}),
              "message ERROR URL\n");
    EXPECT_EQ(versionOf(elsewhere), "elsewhere");
    EXPECT_EQ(versionOf(installed_), "old");
    EXPECT_TRUE(contains(updaterLog(), "[OSLOG]  ERROR NOT_ALLOWED " + elsewhere.string()));
}

TEST_F(UpdaterProcessTest, AnUnsignedSourceIsRefusedBeforeTheApplicationIsAskedToQuit) {
    startUpdater();
    TempDir::write((source_ / "share/zantaro/version.txt").string(), "changed after signing");
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"install", source_.string(), installed_.string()}),
              "message ERROR VERIFY_FAILED\n");
    EXPECT_EQ(versionOf(installed_), "old");
    EXPECT_TRUE(contains(updaterLog(), "[OSLOG] err digest mismatch: share/zantaro/version.txt"));
    // No staging folder is left beside the installed one.
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".installed.staging"), std::string::npos);
}

// A newline in a path from outside (a peer's executable, a requested
// source) never starts a line of its own in the updater's log.
TEST_F(UpdaterProcessTest, TextFromOutsideNeverForgesALogLine) {
    startUpdater();
    const std::filesystem::path forged = temp_.path() / "evil\n[OSLOG] done\nx";
    makeSignedApp(forged, "x", false);
    EXPECT_EQ(runClient(forged / "bin/zantaro", {"version"}), "closed\n");
    // C1 controls: CSI as one byte, and in UTF-8.
    const std::filesystem::path csi = temp_.path() / "csi\x9b" "2J\xc2\x9b" "31m";
    makeSignedApp(csi, "x", false);
    EXPECT_EQ(runClient(csi / "bin/zantaro", {"version"}), "closed\n");
    const std::string source = (temp_.path() / "new\n[OSLOG] launch").string();
    std::filesystem::create_directories(source);
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"install", source, installed_.string()}), "message ERROR URL\n");

    const std::string log = TempDir::read(updaterLog());
    EXPECT_NE(log.find("evil\\u{000A}[OSLOG] done\\u{000A}x/bin/zantaro"), std::string::npos) << log;
    EXPECT_NE(log.find("csi\\x9b2J\\u{009B}31m/bin/zantaro"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x9b'), std::string::npos) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind("[OSLOG] done", 0), 0u) << log;
        EXPECT_NE(line.rfind("[OSLOG] launch", 0), 0u) << log;
        EXPECT_NE(line.rfind("x/bin/zantaro", 0), 0u) << log;
    }
}

TEST_F(UpdaterProcessTest, WithoutAPublisherKeyEveryPeerIsRefusedAndTheLogSaysWhy) {
    if (!platform::PublisherPublicKey.empty()) GTEST_SKIP() << "this build carries a publisher key of its own";
    startUpdater(std::to_string(::getuid()), false);
    EXPECT_EQ(runClient(installed_ / "bin/zantaro", {"version"}), "closed\n");
    EXPECT_TRUE(contains(updaterLog(), "Code signing check failed with error: " + std::string(platform::NoPublisherKey)))
        << TempDir::read(updaterLog());
}

// An older folder signed by the publisher is signed all the same: asked for
// straight over the socket, bypassing the application's own check, it is
// still refused by the version its manifest names.
TEST_F(UpdaterProcessTest, AnOlderOrUnversionedSourceIsRefusedWhateverAsksForIt) {
    // A genuine application of its own, whatever becomes of the two folders.
    const std::filesystem::path requester = temp_.path() / "requester";
    makeSignedApp(requester, "requester");
    startUpdater();
    const auto signInFirstFormat = [](const std::filesystem::path& folder) {
        std::string error;
        const auto manifest = platform::manifestOfFolder(folder, 1, error);
        ASSERT_TRUE(manifest) << error;
        std::string files;
        for (const auto& entry : manifest->files) {
            files += std::string(files.empty() ? "" : ",") + R"({"path":")" + entry.path + R"(","sha256":")" +
                     entry.sha256 + R"(","mode":"0)" + (entry.mode == 0755 ? "755" : "644") + R"("})";
        }
        const std::string bytes = R"({"format":"zantaro-manifest-1","files":[)" + files + "]}";
        const auto signature = platform::signEd25519(throwawayKeyPair().privateKeyPem, bytes, error);
        ASSERT_TRUE(signature) << error;
        TempDir::write((folder / platform::ManifestFileName).string(), bytes);
        TempDir::write((folder / platform::SignatureFileName).string(), *signature);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string answer, logLine;
    };
    const Case cases[] = {
        {"an older signed version", [&] { ASSERT_TRUE(signFolder(source_, SampleVersionCode - 1)); },
         "message ERROR DOWNGRADE\n", "[OSLOG] err the offered version 99 is older than the installed 100"},
        {"a manifest of the first format, which names no version", [&] { signInFirstFormat(source_); },
         "message ERROR VERIFY_FAILED\n",
         "[OSLOG] err the manifest names no version (format zantaro-manifest-1)"},
        {"an installed folder without a signed version",
         [&] {
             ASSERT_TRUE(signFolder(source_, SampleVersionCode + 1));
             std::filesystem::remove(installed_ / platform::SignatureFileName);
         },
         "message ERROR VERIFY_FAILED\n", "[OSLOG] err the installed folder names no signed version: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(runClient(requester / "bin/zantaro", {"install", source_.string(), installed_.string()}), c.answer);
        EXPECT_TRUE(contains(updaterLog(), c.logLine)) << TempDir::read(updaterLog());
        EXPECT_EQ(versionOf(installed_), "old");
        for (const auto& entry : std::filesystem::directory_iterator(temp_.path()))
            EXPECT_EQ(entry.path().filename().string().find(".installed.staging"), std::string::npos);
    }
}

}  // namespace
}  // namespace zantaro::test
