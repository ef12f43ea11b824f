/*
 * Runs each crash in a forked child that first installs the crash hook. The parent then checks
 * three things: the child still died of the expected signal, exactly one record file appeared in
 * the crash folder, and the file and folder have private modes and the expected text. Forking lets
 * the child really crash while the test process survives to inspect the result.
 */
#include "crash_hook.h"

#include "private_file.h"

#include "support/file_mode.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

using test::modeOf;

// The error_code overload of directory_iterator yields nothing for a missing folder instead of
// throwing, so an absent crash folder reads as no records.
std::vector<std::filesystem::path> records(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) found.push_back(entry.path());
    return found;
}

// Runs `crash` in a child process that installed the hook; returns the
// signal that ended the child (0 when it did not die of one).
template <class Crash>
int crashInChild(const std::filesystem::path& folder, Crash crash) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit codes 3 (hook not installed) and 4 (the crash returned) let the parent report which
        // way the child failed to die of a signal.
        if (!installCrashHook(folder)) ::_exit(3);
        crash();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any normal exit counts as a failure, because every case here must end by a signal.
    if (WIFEXITED(status)) ADD_FAILURE() << "the child exited with " << WEXITSTATUS(status);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CrashHook, AFatalSignalWritesAPrivateRecordAndStillEndsTheProcess) {
    struct Case {
        int signal;
        const char* line;
        void (*crash)();
    };
    const Case cases[] = {
        {SIGSEGV, "signal 11 (SIGSEGV)", [] { ::raise(SIGSEGV); }},
        {SIGABRT, "signal 6 (SIGABRT)", [] { std::abort(); }},
        {SIGSEGV, "signal 11 (SIGSEGV)",
         [] {
             // A real fault: a store to a page that may only be read.
             void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile int*>(page) = 1;
         }},
    };
    for (const auto& c : cases) {
        test::TempDir temp;
        // The folder is two levels that do not exist yet, so the hook must create them itself.
        const auto folder = temp.path() / "data" / "crashes";
        EXPECT_EQ(crashInChild(folder, c.crash), c.signal) << c.line;

        auto found = records(folder);
        ASSERT_EQ(found.size(), 1u) << c.line;
        // Calling rfind with position 0 only matches at the start, so a result of 0 means the name
        // begins with "crash-".
        EXPECT_EQ(found[0].filename().string().rfind("crash-", 0), 0u);
        EXPECT_EQ(found[0].extension(), ".txt");
        EXPECT_EQ(modeOf(found[0]), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        const std::string text = readWholeFile(found[0]).value_or("");
        // The record's text must begin with the signal line, for example "signal 6 (SIGABRT)".
        EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
        EXPECT_NE(text.find("\npid "), std::string::npos);
        EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos);
    }
}

TEST(CrashHook, ANormalExitWritesNothing) {
    test::TempDir temp;
    const pid_t child = ::fork();
    // The child only installs the hook and exits. It exits with 1 if installing fails, so the
    // parent can tell that apart from success.
    if (child == 0) ::_exit(installCrashHook(temp.path() / "crashes") ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No crash means no record. This holds whether or not the hook created the folder, since
    // records() returns empty for a missing one.
    EXPECT_TRUE(records(temp.path() / "crashes").empty());
}

}  // namespace
}  // namespace zantaro::platform
