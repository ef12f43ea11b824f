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

// Writes the decimal digits of `value` into `text` (room for 20), ended by a
// NUL; async-signal-safe.
void formatNumber(unsigned long value, char* text) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
}

void writeText(int fd, const char* text) {
    [[maybe_unused]] const auto written = ::write(fd, text, std::strlen(text));
}

// Runs gdb on this process from a child and waits for it to end.
void everyThreadsStack(int fd) {
    if (::access(kDebugger, X_OK) != 0) return;
    char pid[24];
    formatNumber(static_cast<unsigned long>(::getpid()), pid);
    // Yama lets a child attach to its parent only when asked.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    writeText(fd, "every thread's stack (gdb):\n");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        const char* argv[] = {kDebugger, "-batch", "-nx", "-p", pid, "-ex", "thread apply all bt", nullptr};
        ::execv(kDebugger, const_cast<char* const*>(argv));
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
