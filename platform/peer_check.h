// Who is on the other end of the updater's socket, proven by what it runs:
// a process of an allowed user, traced by nobody, started without loader
// variables in view, whose executable lies in an install folder signed by
// the publisher, and every file it has mapped as code is either a file of
// that folder with its signed size and digest, or a library of the system
// (in the system's library folders, owned by root and writable by nobody
// else); any file of the folder it maps otherwise is the signed one too.
// The proof is made once; at each request a cheap look tells whether
// anything it covered has changed (the ids, the tracer, the files mapped,
// the folder files' inodes, sizes and change times), and only then is it
// made again. The bytes of each request must come from the proven process
// itself.
//
// What this proves nothing about:
//  - memory no file backs: a JIT's code, or code the process (or a debugger
//    of its own user, between two looks) wrote into itself;
//  - a system library's content: the system's packages answer for it;
//  - what wrote a request: a process that writes one and then runs the
//    genuine program sends it as the genuine program;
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

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::platform {

struct PeerPolicy {
    std::vector<uid_t> allowedUsers;
    std::string publicKey;  // as verifyFolder takes it
};

// A file of the peer's signed folder as the proof read it: a write to it or
// a swap since shows in one of these.
struct FileStamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};  // the inode's change time, which no owner can set back
    bool operator==(const FileStamp& other) const {
        return path == other.path && device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct CheckedPeer {
    PeerCredentials credentials;
    unsigned long long startTime = 0;  // the kernel's start time of the pid, in clock ticks
    std::filesystem::path executable;  // the executable's path inside its signed folder
    // What the proof covered, as it found it.
    ProcessStatus status;
    std::vector<MappedFile> covered;     // the files it maps as code, and every file of its folder it maps
    std::vector<FileStamp> folderFiles;  // the files of its folder it maps, its executable among them
};

// The full proof of the process `pidfd` denotes (the peer's pid must name
// it while the proof runs): its credentials, its tracer (none), its start
// environment (no LD_PRELOAD, LD_LIBRARY_PATH or LD_AUDIT), its executable
// in a folder the publisher signed (<folder>/bin/<program>) and every file
// it maps, as the header says. Only the files of the folder it maps are
// read. A refusal names what was refused, the file above all.
Expected<void, std::string> checkPeer(const PeerCredentials& credentials, int pidfd, const PeerPolicy& policy,
                                      CheckedPeer& peer);

// Whether the bytes of a request came from the checked process itself:
// `sender` holds the credentials the kernel attached to them (see
// receiveFromSender); any other process holding the connection is refused.
Expected<void, std::string> checkSender(const CheckedPeer& peer, const PeerCredentials& sender);

// The look at the moment a request is acted on: the same process must
// still run; when nothing the proof covered has changed it stands,
// otherwise checkPeer runs again for the same executable and `peer` takes
// its findings.
enum class PeerState { AsProven, ProvenAgain };
Expected<PeerState, std::string> recheckPeer(CheckedPeer& peer, int pidfd, const PeerPolicy& policy);

}  // namespace zantaro::platform
