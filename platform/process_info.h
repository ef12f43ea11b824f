// What the kernel tells of another process through /proc and a pidfd, as
// the updater reads its peers: when it started, under which ids, whether it
// is traced, the environment it started with and the files it has mapped.
// Each reader gives nothing when the process has gone or cannot be read.
#pragma once

#include "listed_file.h"

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::platform {

// "/proc/PID/ENTRY".
std::string procPath(pid_t pid, const char* entry);

// The start time of the process (field 22 of /proc/PID/stat), which tells a
// process from a later one that reuses its pid; nothing once it has ended.
std::optional<unsigned long long> processStartTime(pid_t pid);

// True while the process that had this pid and start time still runs.
bool processStillRuns(pid_t pid, unsigned long long startTime);

// The "Uid:" and "TracerPid:" lines of /proc/PID/status.
struct ProcessStatus {
    uid_t realUid = 0, effectiveUid = 0, savedUid = 0, filesystemUid = 0;
    pid_t tracerPid = 0;  // 0: nobody traces it
};
std::optional<ProcessStatus> processStatus(pid_t pid);

// The "NAME=value" entries the process was started with (/proc/PID/environ:
// what the dynamic loader saw, whatever the process did with them since).
std::optional<std::vector<std::string>> startEnvironment(pid_t pid);

// A file mapped into the process (a line of /proc/PID/maps naming a path).
struct MappedFile {
    std::string path;
    unsigned major = 0, minor = 0;  // of the device that holds it
    unsigned long long inode = 0;
    bool deleted = false;  // the path no longer names the mapped file
};
// Each mapped file once, in the order the maps name them.
std::optional<std::vector<MappedFile>> mappedFiles(pid_t pid);

// A descriptor that denotes the process at the other end of a connected
// Unix socket itself, not a pid that may pass to another process: the one
// the kernel recorded at connect time where it can (SO_PEERPIDFD, Linux 6.5),
// else one opened for `pid` (the caller then tells a reused pid by its start
// time). Invalid when neither can be had.
OwnedFd peerProcessFd(int socket, pid_t pid);

// True while the process the pidfd denotes has not ended.
bool processRuns(int pidfd);

}  // namespace zantaro::platform
