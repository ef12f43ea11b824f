#include "home/program_end.h"

#include <QFile>

#include <cerrno>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace zantaro::home {
namespace {

using namespace std::chrono_literals;

struct ProcessStat {
    char state = '?';
    uint64_t startTime = 0;
};

// /proc/PID/stat: "pid (name) state ppid ... starttime ...". The name may
// hold spaces and parentheses, so the fields are read after its last ")";
// the start time is field 22, the 20th after the name.
std::optional<ProcessStat> statOf(int64_t pid) {
    if (pid <= 0) return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.read(4096);
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0) return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype kStartTime = 19;
    if (fields.size() <= kStartTime || fields[0].isEmpty()) return std::nullopt;
    bool ok = false;
    const uint64_t start = fields[kStartTime].toULongLong(&ok);
    if (!ok) return std::nullopt;
    return ProcessStat{fields[0][0], start};
}

// Whether the program is still there (a zombie is gone for this purpose: it
// holds no port any more).
bool stillRuns(const ProgramId& program) {
    const auto stat = statOf(program.pid);
    return stat && stat->startTime == program.startTime && stat->state != 'Z' && stat->state != 'X';
}

bool waitUntilGone(const ProgramId& program, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (stillRuns(program)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

std::optional<uid_t> accountOf(const ProgramId& program) {
    QFile file(QStringLiteral("/proc/%1/status").arg(program.pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    for (const QByteArray& line : file.read(8192).split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        bool ok = false;
        const uint real = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
        if (!ok || !stillRuns(program)) return std::nullopt;
        return static_cast<uid_t>(real);
    }
    return std::nullopt;
}

bool mayEnd(const ProgramId& program) {
    // Signal 0 only asks whether a signal would be allowed.
    return program.pid > 0 && ::kill(static_cast<pid_t>(program.pid), 0) == 0;
}

std::optional<ProgramId> ProgramId::running(int64_t pid) {
    const auto stat = statOf(pid);
    if (!stat) return std::nullopt;
    return ProgramId{pid, stat->startTime};
}

EndOutcome endProgram(const ProgramId& program, std::chrono::milliseconds grace) {
    if (program.pid <= 0 || program.pid == ::getpid()) return EndOutcome::refused;
    const auto now = ProgramId::running(program.pid);
    if (!now) return EndOutcome::gone;
    if (*now != program) return EndOutcome::replaced;
    // The check and the signal are apart by microseconds; a PID is handed on
    // only after its program has ended and been reaped, which takes longer.
    if (::kill(static_cast<pid_t>(program.pid), SIGTERM) != 0) {
        return errno == ESRCH ? EndOutcome::gone : EndOutcome::refused;
    }
    if (waitUntilGone(program, grace)) return EndOutcome::ended;
    if (!stillRuns(program)) return EndOutcome::ended;
    if (::kill(static_cast<pid_t>(program.pid), SIGKILL) != 0 && errno != ESRCH) return EndOutcome::refused;
    return waitUntilGone(program, 1s) ? EndOutcome::ended : EndOutcome::refused;
}

}  // namespace zantaro::home
