// The one place a test changes its process's environment. A getenv on one
// thread beside a setenv on another is undefined (glibc may move the array
// the reader walks), and the core, the testbed and Qt read the environment
// on threads of their own. So a change is made only while this thread is
// the process's only one, and any other time it ends the test at once, with
// the stack that asked. Change the environment before anything starts a
// thread (main, or a fixture's constructor in a process that runs one
// test); what a test turns on and off as it runs has a switch of its own
// (the debug lines, the service's address, the link opener).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace zantaro::test {

// How many threads the process runs now.
inline size_t runningThreads() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    return error ? 0 : static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

namespace detail {

inline void refuseBesideOtherThreads(const char* name) {
    const size_t threads = runningThreads();
    if (threads == 1) return;
    std::fprintf(stderr,
                 "%s changed while %zu threads run: another thread's getenv may read freed memory. Change the "
                 "environment before any thread starts (main, or a fixture's constructor in a process of one "
                 "test), or use the switch the code has for it.\n",
                 name, threads);
    std::abort();
}

}  // namespace detail

inline void setEnvironment(const char* name, const std::string& value) {
    detail::refuseBesideOtherThreads(name);
    ::setenv(name, value.c_str(), 1);
}

inline void unsetEnvironment(const char* name) {
    detail::refuseBesideOtherThreads(name);
    ::unsetenv(name);
}

// Sets `name` only where the environment has no value for it, as a
// caller's own choice (QT_QPA_PLATFORM=xcb, say) stands.
inline void setEnvironmentDefault(const char* name, const std::string& value) {
    detail::refuseBesideOtherThreads(name);
    ::setenv(name, value.c_str(), 0);
}

}  // namespace zantaro::test
