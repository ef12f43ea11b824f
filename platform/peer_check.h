// Who is on the other end of the updater's socket: a process of an allowed
// user, started without loader variables and traced by nobody, whose
// executable and every file of its folder it has mapped are files of an
// install folder signed by the publisher; and, for each request, the very
// process that was checked, checked again, having sent the request itself.
//
// What this cannot prove. Linux tells which process sent the bytes, not
// which code wrote them:
//  - a process that writes a request and then execs the genuine program
//    passes, since the bytes come from the pid that now runs genuine code;
//  - its own user can still drive the genuine program from outside between
//    two checks (a debugger attached later, /proc/PID/mem);
//  - libraries mapped from outside the install folder (the system's, or one
//    loaded from the folder and moved out of it afterwards) are not read;
//  - before Linux 6.5 the pidfd is opened from the pid after the accept, so
//    a pid reused in between is not told apart.
// None of this is what keeps root safe. The updater installs only into the
// folder its configuration names, only a source whose signed version is
// not older than the installed one, and only the files and sizes its signed
// manifest lists: a peer that passes by these gaps can ask for nothing a
// genuine application could not.
#pragma once

#include "listed_file.h"
#include "process_info.h"
#include "unix_socket.h"
#include "zantaro/expected.h"

#include <filesystem>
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
    unsigned long long startTime = 0;  // the kernel's start time of the pid, in clock ticks
    std::filesystem::path executable;  // the executable's path inside its signed folder
};

// Checks the peer by its credentials, by the environment it started with
// (no LD_PRELOAD, LD_LIBRARY_PATH or LD_AUDIT), by its tracer (none) and by
// the signed folder that holds its executable (<folder>/bin/<program>): the
// executable the process runs, and each file of that folder it has mapped,
// must have the size and digest the folder's signed manifest lists. Only
// those files are read. The pid's start time is read before and after, so a
// peer that exited (or whose pid was taken by another process) during the
// check is refused.
Expected<void, std::string> checkPeer(const PeerCredentials& credentials, const PeerPolicy& policy, CheckedPeer& peer);

// Whether the bytes of a request came from the checked process itself:
// `sender` holds the credentials the kernel attached to them (see
// receiveFromSender); any other process holding the connection is refused.
Expected<void, std::string> checkSender(const CheckedPeer& peer, const PeerCredentials& sender);

// The check at the moment a request is acted on: the process `pidfd`
// denotes (held since the accept) must still run, and checkPeer must pass
// again for the same process and executable, with the pidfd still denoting
// a running process afterwards, so every /proc read concerned that very
// process.
Expected<void, std::string> recheckPeer(const CheckedPeer& peer, int pidfd, const PeerPolicy& policy);

}  // namespace zantaro::platform
