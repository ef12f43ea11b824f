// Crash records: when the process dies of a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) a small text file with the signal, the time, the
// process id and a backtrace is written into a folder, then the signal ends
// the process as it would have without the hook.
#pragma once

#include <filesystem>

namespace zantaro::platform {

// Installs the hook once per process; records go to
// `folder`/crash-<seconds since 1970>-<pid>.txt (mode 0600, folder 0700).
// False when the folder cannot be made or the handlers cannot be set.
bool installCrashHook(const std::filesystem::path& folder);

// The same record is written to `fd` too (a test's standard error, so that
// a rare crash leaves its stack in the test's log), whether or not a folder
// takes it, followed by what `more` writes there (from inside the handler:
// async-signal-safe calls only). A fatal signal that already has a handler
// (a sanitizer's) keeps it. False when the handlers cannot be set.
bool traceCrashesTo(int fd, void (*more)(int fd) = nullptr);

}  // namespace zantaro::platform
