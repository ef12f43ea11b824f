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

// The process's folder in /proc, opened once. Every read through it
// concerns the process it was opened for: once that process has gone, they
// fail, even when its pid already names another process.
class ProcessFolder {
public:
    ProcessFolder() = default;
    // Invalid when no process has this pid.
    static ProcessFolder open(pid_t pid);

    explicit operator bool() const { return static_cast<bool>(folder_); }
    pid_t pid() const { return pid_; }

    // One of its entries, opened with `flags`; invalid on failure.
    OwnedFd openEntry(const char* entry, int flags) const;
    // The whole of one of its files.
    std::optional<std::string> read(const char* entry) const;
    // Where one of its links ("exe", "cwd") points.
    std::optional<std::string> linkTarget(const char* entry) const;

private:
    OwnedFd folder_;
    pid_t pid_ = 0;
};

// The start time of the process (field 22 of /proc/PID/stat), which tells a
// process from a later one that reuses its pid; nothing once it has ended.
std::optional<unsigned long long> processStartTime(const ProcessFolder& process);
std::optional<unsigned long long> processStartTime(pid_t pid);

// True while the process that had this pid and start time still runs.
bool processStillRuns(pid_t pid, unsigned long long startTime);

// The "Uid:" and "TracerPid:" lines of /proc/PID/status.
struct ProcessStatus {
    uid_t realUid = 0, effectiveUid = 0, savedUid = 0, filesystemUid = 0;
    pid_t tracerPid = 0;  // 0: nobody traces it
    bool operator==(const ProcessStatus&) const = default;
};
std::optional<ProcessStatus> processStatus(const ProcessFolder& process);
std::optional<ProcessStatus> processStatus(pid_t pid);

// The "NAME=value" entries the process was started with (/proc/PID/environ:
// the block the dynamic loader read; the process may have written over it
// since, so it says what the process let stand, not what the loader saw).
std::optional<std::vector<std::string>> startEnvironment(const ProcessFolder& process);
std::optional<std::vector<std::string>> startEnvironment(pid_t pid);

// A file mapped into the process (a line of /proc/PID/maps naming a path).
struct MappedFile {
    std::string path;
    unsigned major = 0, minor = 0;  // of the device that holds it
    unsigned long long inode = 0;
    bool deleted = false;     // the path no longer names the mapped file
    bool executable = false;  // one of its mappings may run as code
    bool operator==(const MappedFile&) const = default;
};
// Each mapped file once, in the order the maps name them.
std::optional<std::vector<MappedFile>> mappedFiles(const ProcessFolder& process);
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
