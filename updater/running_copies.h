// The processes that run a program from inside the install folder, found in
// /proc just before a swap, each with the accounts it runs under: only the
// requesting user's own copy holds an install back; the copies of other
// accounts run on from the files they have open, as they do through a
// package manager's upgrade.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::updater {

struct RunningCopy {
    pid_t pid = 0;
    uid_t realUid = 0, effectiveUid = 0;
    // Started by `user`, or running with its rights.
    bool of(uid_t user) const { return realUid == user || effectiveUid == user; }
};

// Every process whose executable lies inside `folder`.
std::vector<RunningCopy> copiesRunningFrom(const std::filesystem::path& folder);

// "pid 41 of uid 65534, pid 57 of uid 1001", for the log.
std::string describeCopies(const std::vector<RunningCopy>& copies);

}  // namespace zantaro::updater
