/*
 * Checks the single-instance lock: where its file goes, that only one InstanceLock holds a file at
 * a time, and that the file is free again once the holder ends, whether it goes out of scope or is
 * killed. An unopenable path gives the failed state. Alongside each state, isInstanceRunning is
 * checked to report a holder exactly while one exists; it never keeps the file locked itself.
 */
#include "instance_lock.h"

#include "support/file_mode.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

using State = InstanceLock::State;

TEST(RuntimeFolder, IsXdgRuntimeDirOrElseThePrivateDataFolder) {
    test::TempDir folder;
    test::setEnvironment("XDG_RUNTIME_DIR", folder.path());
    EXPECT_EQ(runtimeFolder(), folder.path());
    EXPECT_EQ(instanceLockPath(), folder.path() / "zantaro.lock");

    test::setEnvironment("XDG_DATA_HOME", folder.path() / "data");
    // An empty, a relative and a nonexistent XDG_RUNTIME_DIR are each unusable, and each falls
    // back to XDG_DATA_HOME/Zantaro.
    for (const char* unusable : {"", "relative/run", "/no/such/folder"}) {
        test::setEnvironment("XDG_RUNTIME_DIR", unusable);
        EXPECT_EQ(runtimeFolder(), folder.path() / "data" / "Zantaro") << unusable;
    }
    // After the fallback, that folder exists with owner-only mode 0700.
    EXPECT_EQ(test::modeOf(folder.path() / "data" / "Zantaro"), 0700u);
}

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceItEnds) {
    test::TempDir folder;
    const auto file = folder.path() / "zantaro.lock";
    {
        InstanceLock first(file);
        EXPECT_EQ(first.state(), State::acquired);
        EXPECT_EQ(test::modeOf(file), 0600u);
        // A second lock in the same process is still refused, so the lock is not granted per
        // process.
        InstanceLock second(file);
        EXPECT_EQ(second.state(), State::heldElsewhere);
        EXPECT_TRUE(isInstanceRunning(file));
    }
    EXPECT_FALSE(isInstanceRunning(file));
    EXPECT_EQ(InstanceLock(file).state(), State::acquired);
}

TEST(InstanceLock, IsLetGoWhenItsProcessEndsWithoutCleaningUp) {
    test::TempDir folder;
    const auto file = folder.path() / "zantaro.lock";
    // The child writes one byte once its lock is settled, and the parent's blocking read waits for
    // it, so the parent never probes before the child holds the file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        InstanceLock held(file);
        // The child sends its result as a byte because a failed expectation inside a forked child
        // never reaches the parent's report.
        const char state = held.state() == State::acquired ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'y');
    EXPECT_TRUE(isInstanceRunning(file));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no destructor, so the file is freed only because the child's descriptors close
    // when it dies; waitpid makes sure it has died before the probe.
    EXPECT_FALSE(isInstanceRunning(file));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLock, FailsWhenTheFileCannotBeOpened) {
    test::TempDir folder;
    // The folder "missing" does not exist, so the lock file cannot be opened.
    EXPECT_EQ(InstanceLock(folder.path() / "missing" / "zantaro.lock").state(), State::failed);
    // A lock file that cannot be opened counts as no instance running.
    EXPECT_FALSE(isInstanceRunning(folder.path() / "missing" / "zantaro.lock"));
}

}  // namespace
}  // namespace zantaro::platform
