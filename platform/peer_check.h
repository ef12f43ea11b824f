// Who is on the other end of the updater's socket: a process of an allowed
// user whose executable is a file of an install folder signed by the
// publisher, and the same process from the first look to the last.
#pragma once

#include "outcome.h"
#include "unix_socket.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::platform {

struct PeerPolicy {
    std::vector<uid_t> allowedUsers;
    std::string publicKey;  // as verifyFolder takes it
};

struct CheckedPeer {
    PeerCredentials credentials;
    unsigned long long startTime = 0;     // the kernel's start time of the pid, in clock ticks
    std::filesystem::path executable;     // the executable's path inside its signed folder
};

// The start time of the process (field 22 of /proc/PID/stat), which tells a
// process from a later one that reuses its pid; nothing once it has ended.
std::optional<unsigned long long> processStartTime(pid_t pid);

// True while the process that had this pid and start time still runs.
bool processStillRuns(pid_t pid, unsigned long long startTime);

// Checks the peer by its credentials and by the signed folder that holds its
// executable (<folder>/bin/<program>): the executable the process runs must
// have the digest the folder's verified manifest lists for it. The pid's
// start time is read before and after, so a peer that exited (or whose pid
// was taken by another process) during the check is refused.
Outcome checkPeer(const PeerCredentials& credentials, const PeerPolicy& policy, CheckedPeer& peer);

}  // namespace zantaro::platform
