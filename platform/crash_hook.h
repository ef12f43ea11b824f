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

}  // namespace zantaro::platform
