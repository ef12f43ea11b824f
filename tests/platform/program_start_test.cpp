// A program the application starts takes nothing of it along but the
// standard streams: no descriptor, whoever opened it and however, and no
// blocked or ignored signal. A program started to be watched tells how it
// ended.
#include "program_start.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

using namespace std::chrono_literals;

std::set<std::string> descriptorsOf(pid_t pid) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

// A line of /proc/<pid>/status, after its key.
std::string statusOf(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    }
    return {};
}

// The program's descriptors once its loader has closed the libraries' files
// it read: a descriptor still open after that was handed over.
std::set<std::string> settledDescriptorsOf(pid_t pid) {
    const std::set<std::string> standard{"0", "1", "2"};
    std::set<std::string> names = descriptorsOf(pid);
    for (int i = 0; i < 500 && names != standard; ++i) {
        std::this_thread::sleep_for(10ms);
        names = descriptorsOf(pid);
    }
    return names;
}

bool gone(pid_t pid) {
    const std::string state = statusOf(pid, "State");
    return state.empty() || state[0] == 'Z';
}

// Whether signal `number` is set in a mask as /proc shows it (hexadecimal).
bool inMask(const std::string& mask, int number) {
    return (std::stoull(mask, nullptr, 16) >> (number - 1) & 1) != 0;
}

// The process as the application is when it starts a program: quit signals
// blocked, SIGPIPE ignored, a library's socket pair open without
// close-on-exec.
TEST(ProgramStart, AStartedProgramHoldsOnlyTheStandardStreamsAndNoSignalOfOurs) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &quit, &mask), 0);
    const auto pipeBefore = ::signal(SIGPIPE, SIG_IGN);

    const auto started = startDetached("sleep", {"30"});

    ::signal(SIGPIPE, pipeBefore);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(started) << started.error();
    const pid_t pid = *started;
    EXPECT_NE(statusOf(pid, "PPid"), std::to_string(::getpid())) << "the program is this process's child";
    EXPECT_EQ(settledDescriptorsOf(pid), (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");
    const std::string blocked = statusOf(pid, "SigBlk");
    ASSERT_FALSE(blocked.empty());
    EXPECT_FALSE(inMask(blocked, SIGTERM)) << blocked;
    EXPECT_FALSE(inMask(blocked, SIGINT)) << blocked;
    EXPECT_FALSE(inMask(statusOf(pid, "SigIgn"), SIGPIPE));

    // A plain SIGTERM ends it.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    for (int i = 0; i < 500 && !gone(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone(pid));
}

TEST(ProgramStart, AProgramThatCannotStartSaysWhy) {
    EXPECT_EQ(startDetached("zantaro-no-such-program", {}).error(),
              "cannot start zantaro-no-such-program: no such program");
    test::TempDir folder;
    const std::string notAProgram = folder.file("notes.txt");
    test::TempDir::write(notAProgram, "not a program");
    ::chmod(notAProgram.c_str(), 0644);
    EXPECT_EQ(startDetached(notAProgram, {}).error(), "cannot start " + notAProgram + ": Permission denied");
}

// Whether `fd` turns readable within `wait`.
bool readableWithin(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(ProgramStart, AWatchedProgramTellsHowItEnded) {
    const struct {
        const char* script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.script);
        const auto started = startWatched("sh", {"-c", row.script});
        ASSERT_TRUE(started) << started.error();
        ASSERT_GE(started->endFd, 0);
        EXPECT_TRUE(readableWithin(started->endFd, 10s)) << "its end was never told";
        EXPECT_EQ(reapWatched(*started), row.status);
    }
}

TEST(ProgramStart, AWatchedProgramIsOursAloneInItsSessionAndHoldsNothingElse) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const auto started = startWatched("sleep", {"30"});
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(started) << started.error();
    const pid_t pid = started->pid;
    EXPECT_EQ(statusOf(pid, "PPid"), std::to_string(::getpid()));
    EXPECT_EQ(::getsid(pid), pid) << "the program shares this process's session";
    EXPECT_EQ(settledDescriptorsOf(pid), (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");
    EXPECT_FALSE(readableWithin(started->endFd, 0ms)) << "told of an end while it runs";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(reapWatched(*started), 128 + SIGKILL);
}

TEST(ProgramStart, AWatchedProgramThatCannotStartSaysWhy) {
    EXPECT_EQ(startWatched("zantaro-no-such-program", {}).error(),
              "cannot start zantaro-no-such-program: no such program");
    test::TempDir folder;
    const std::string notAProgram = folder.file("notes.txt");
    test::TempDir::write(notAProgram, "not a program");
    ::chmod(notAProgram.c_str(), 0644);
    EXPECT_EQ(startWatched(notAProgram, {}).error(), "cannot start " + notAProgram + ": Permission denied");
}

// A search path given in place of PATH is the only one looked in: a name
// found there starts, and one that only PATH has is no program.
TEST(ProgramStart, AWatchedProgramIsLookedForInTheSearchPathGivenAlone) {
    test::TempDir folder;
    const std::string own = folder.file("zantaro-own-opener");
    test::TempDir::write(own, "#!/bin/sh\nexit 7\n");
    ::chmod(own.c_str(), 0755);
    const std::string searchPath = "/zantaro-no-such-folder:" + folder.path().string();
    struct Row {
        const char* program;
        int status;  // -1: it cannot start
    };
    for (const Row& row : {Row{"zantaro-own-opener", 7}, Row{"sh", -1}}) {
        SCOPED_TRACE(row.program);
        const auto started = startWatched(row.program, {}, searchPath);
        if (row.status < 0) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), std::string("cannot start ") + row.program + ": no such program");
            continue;
        }
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(reapWatched(*started), row.status);
    }
}

}  // namespace
}  // namespace zantaro::platform
