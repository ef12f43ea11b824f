// What /proc and a pidfd tell of a process, read of this test and of
// children it starts: real processes, a real socket in a temporary folder.
#include "process_info.h"

#include "support/temp_dir.h"
#include "unix_socket.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

TEST(ProcessInfo, TheIdsTheTracerAndTheMappedFilesOfThisProcess) {
    // processStatus reads this process's own ids; a tracer pid of 0 is expected, so running the
    // test under a debugger fails it.
    const auto status = processStatus(::getpid());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->realUid, ::getuid());
    EXPECT_EQ(status->effectiveUid, ::geteuid());
    EXPECT_EQ(status->tracerPid, 0);

    const auto mapped = mappedFiles(::getpid());
    ASSERT_TRUE(mapped);
    // The running test binary must appear among the mapped files.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto found =
        std::find_if(mapped->begin(), mapped->end(), [&](const MappedFile& f) { return f.path == self; });
    ASSERT_NE(found, mapped->end());
    struct stat info {};
    ASSERT_EQ(::stat(self.c_str(), &info), 0);
    // The mapped entry is matched to the binary by inode and device major and minor, as stat
    // reports them.
    EXPECT_EQ(found->inode, info.st_ino);
    EXPECT_EQ(found->major, ::major(info.st_dev));
    EXPECT_EQ(found->minor, ::minor(info.st_dev));
    EXPECT_FALSE(found->deleted);
    // Each file once, however many mappings it has.
    EXPECT_EQ(std::count_if(mapped->begin(), mapped->end(), [&](const MappedFile& f) { return f.path == self; }), 1);

    // Pid -1 names no process, so both reads return nullopt rather than an empty result.
    EXPECT_EQ(processStatus(-1), std::nullopt);
    EXPECT_EQ(mappedFiles(-1), std::nullopt);
}

TEST(ProcessInfo, TheEnvironmentAProcessWasStartedWith) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child execs sleep with exactly two variables: one value holding a space and one that
        // is empty.
        char name[] = "/bin/sleep";
        char seconds[] = "30";
        char* arguments[] = {name, seconds, nullptr};
        char preload[] = "LD_PRELOAD=";
        char plain[] = "ZANTARO_TEST=a b";
        char* environment[] = {plain, preload, nullptr};
        ::execve(name, arguments, environment);
        ::_exit(127);
    }
    // Until the exec has happened, the environment is still this process's.
    std::optional<std::vector<std::string>> environment;
    // Polls up to 500 times 10 ms, about five seconds. Until execve runs, the child's environment
    // is still the parent's copy, and a size of two marks the exec as done.
    for (int tries = 0; tries < 500; ++tries) {
        environment = startEnvironment(child);
        if (environment && environment->size() == 2) break;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(environment);
    // Both entries come back as given and in their order, the empty value included.
    EXPECT_EQ(*environment, (std::vector<std::string>{"ZANTARO_TEST=a b", "LD_PRELOAD="}));
}

TEST(ProcessInfo, APidfdOfTheConnectedPeerTellsWhenItHasEnded) {
    test::TempDir temp;
    std::string error;
    const int listener = listenUnixSocket(temp.file("peer.sock"), 0600, error);
    ASSERT_GE(listener, 0) << error;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        // The child connects, then blocks on the pipe, so it stays alive and connected until the
        // parent lets it go.
        const int fd = connectUnixSocket(temp.file("peer.sock"));
        char byte;
        [[maybe_unused]] const auto ignored = ::read(go[0], &byte, 1);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    ::close(go[0]);
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // The credentials of the accepted connection name the child as the peer.
    const auto credentials = peerCredentials(accepted);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->pid, child);
    // The pidfd is opened for the peer's pid through the connected socket.
    const OwnedFd pidfd = peerProcessFd(accepted, credentials->pid);
    ASSERT_TRUE(pidfd);
    EXPECT_TRUE(processRuns(pidfd.get()));

    ::close(go[1]);
    // Ended before it is reaped, and after.
    for (int tries = 0; tries < 500 && processRuns(pidfd.get()); ++tries) ::usleep(10000);
    // The child has ended but is not reaped yet, and the pidfd already reports it as not running.
    EXPECT_FALSE(processRuns(pidfd.get()));
    ::waitpid(child, nullptr, 0);
    // After reaping, the pidfd still reports the child as ended.
    EXPECT_FALSE(processRuns(pidfd.get()));
    // An invalid descriptor reports no running process.
    EXPECT_FALSE(processRuns(-1));
    ::close(accepted);
    ::close(listener);
}

}  // namespace
}  // namespace zantaro::platform
