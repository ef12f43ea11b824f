// Ending the program that holds a port, once the user approved that very
// program: it is named by its PID and the moment it started, so a PID the
// system has handed to another program since is never hit. SIGTERM first,
// SIGKILL after a grace period; no shell, never this process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace zantaro::home {

struct ProgramId {
    int64_t pid = 0;
    uint64_t startTime = 0;  // clock ticks after boot, as /proc/PID/stat says

    // The program that runs under `pid` now; nothing when none does.
    static std::optional<ProgramId> running(int64_t pid);
    bool operator==(const ProgramId&) const = default;
};

enum class EndOutcome {
    ended,     // the approved program is gone now
    gone,      // it had ended before it was asked to
    replaced,  // its PID belongs to another program now: nothing was ended
    refused,   // it could not be ended (not ours to end, or it outlived SIGKILL)
};

// The account the program runs as (its real user id); none once it is gone.
std::optional<uid_t> accountOf(const ProgramId& program);
// Whether this process may signal the program at all: another account's
// is out of reach unless this one runs as root.
bool mayEnd(const ProgramId& program);

EndOutcome endProgram(const ProgramId& program, std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace zantaro::home
