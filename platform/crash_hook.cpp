#include "crash_hook.h"

#include "app_folders.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs is prepared at installation: the handler may
// only call functions that are safe inside a signal handler.
char recordPrefix[4096];
std::atomic<size_t> recordPrefixLength{0};
// Where the record is written besides its file (a test's standard error),
// and what else is written there after it.
std::atomic<int> traceFd{-1};
std::atomic<void (*)(int)> traceMore{nullptr};
// Room for the handler to run on when the installing thread's stack overflowed.
alignas(16) char alternateStack[64 * 1024];

// A small bounded text buffer filled without allocation.
struct Text {
    char bytes[4400];
    size_t length = 0;

    void append(const char* text, size_t count) {
        if (count > sizeof bytes - length) count = sizeof bytes - length;
        std::memcpy(bytes + length, text, count);
        length += count;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append(uint64_t value) {
        char digits[20];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) append(&digits[--count], 1);
    }
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void writeAll(int fd, const Text& text) {
    size_t done = 0;
    while (done < text.length) {
        ssize_t written = ::write(fd, text.bytes + done, text.length - done);
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

void writeRecord(int fd, const Text& record, void* const* frames, int count) {
    writeAll(fd, record);
    ::backtrace_symbols_fd(frames, count, fd);
}

void onFatalSignal(int signal) {
    const auto seconds = static_cast<uint64_t>(::time(nullptr));
    const auto pid = static_cast<uint64_t>(::getpid());
    void* frames[64];
    const int count = ::backtrace(frames, 64);

    Text record;
    record.append("signal ");
    record.append(static_cast<uint64_t>(signal));
    record.append(" (");
    record.append(signalName(signal));
    record.append(")\ntime ");
    record.append(seconds);
    record.append("\npid ");
    record.append(pid);
    // The thread that met the fault, among the process's others.
    record.append("\nthread ");
    record.append(static_cast<uint64_t>(::gettid()));
    record.append("\nbacktrace:\n");

    if (const size_t prefixLength = recordPrefixLength.load(); prefixLength > 0) {
        Text path;
        path.append(recordPrefix, prefixLength);
        path.append(seconds);
        path.append("-");
        path.append(pid);
        path.append(".txt");
        path.bytes[path.length < sizeof path.bytes ? path.length : sizeof path.bytes - 1] = '\0';
        const int fd = ::open(path.bytes, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeRecord(fd, record, frames, count);
            ::close(fd);
        }
    }
    if (const int fd = traceFd.load(); fd >= 0) {
        writeRecord(fd, record, frames, count);
        if (const auto more = traceMore.load()) more(fd);
    }
    // The handler was reset on entry: the signal now ends the process as it
    // would have without the hook.
    ::raise(signal);
}

bool installHandlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return true;

    // The first backtrace loads the unwinder; inside a handler it must not.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    bool ok = true;
    for (int signal : kFatalSignals) {
        // A handler that is there already (a sanitizer's) keeps the signal.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL) continue;
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

}  // namespace

bool installCrashHook(const std::filesystem::path& folder) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return true;

    if (!ensurePrivateFolder(folder)) return false;
    const std::string prefix = (folder / "crash-").string();
    if (prefix.size() >= sizeof recordPrefix) return false;
    std::memcpy(recordPrefix, prefix.data(), prefix.size());
    recordPrefixLength = prefix.size();
    return installHandlers();
}

bool traceCrashesTo(int fd, void (*more)(int fd)) {
    traceMore = more;
    traceFd = fd;
    return installHandlers();
}

}  // namespace zantaro::platform
