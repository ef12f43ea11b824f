// Linked into every test program: a crash of a test writes its record, with
// the stack of the thread that met it, to standard error, which ctest keeps
// in the test's log, so that a rare crash in CI is not lost. Where gdb is
// installed the stacks of every thread follow, with the names of functions
// the record can only give as offsets: a race shows both of its sides.
#include "crash_hook.h"

#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kDebugger = "/usr/bin/gdb";
// Run by a child of the crashing process, whose pid is the child's $PPID.
constexpr const char* kEveryThread = "exec /usr/bin/gdb -batch -nx -p \"$PPID\" -ex 'thread apply all bt'";

void writeText(int fd, const char* text) {
    [[maybe_unused]] const auto written = ::write(fd, text, std::strlen(text));
}

// Runs gdb on this process from a child and waits for it to end.
void everyThreadsStack(int fd) {
    if (::access(kDebugger, X_OK) != 0) return;
    // Yama lets a child attach to its parent only when asked.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    writeText(fd, "every thread's stack (gdb):\n");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        const char* argv[] = {"/bin/sh", "-c", kEveryThread, nullptr};
        ::execv("/bin/sh", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

// Before main, so a crash in a test's own main or a static is traced too.
[[maybe_unused]] const bool traced = zantaro::platform::traceCrashesTo(STDERR_FILENO, everyThreadsStack);

}  // namespace
