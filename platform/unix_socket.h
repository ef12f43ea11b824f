// Unix stream sockets for the updater's link: a listener at a path or the
// one systemd hands over, a client connection, and the peer's credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zantaro::platform {

// A listening socket at `path` with the given mode (a stale socket file
// there is replaced), or -1 with `error` filled.
int listenUnixSocket(const std::string& path, unsigned mode, std::string& error);

// The first listening socket systemd passed (LISTEN_PID is this process and
// LISTEN_FDS at least 1), or nothing. The variables are cleared either way
// so that programs started later do not take them for theirs: call it
// before any thread starts, as changing the environment beside a thread
// that reads it is undefined.
std::optional<int> socketFromSystemd();

// A connected socket, or -1.
int connectUnixSocket(const std::string& path);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
// Who connected, as the kernel recorded it at connect time.
std::optional<PeerCredentials> peerCredentials(int fd);

// Has the kernel report the sending process's credentials with every
// message this socket receives: on a listening socket, for the connections
// made after it; on an accepted one, for bytes queued before the accept too.
// False when it cannot be set.
bool passSenderCredentials(int fd);

// A recv that also says which process sent the bytes (pid, uid, gid as the
// kernel attached them; a sender can claim no one else's). The bytes of one
// call all come from one sender. `sender` is left empty (pid 0) when the
// kernel attached none. The count as recv gives it.
ssize_t receiveFromSender(int fd, char* buffer, size_t size, PeerCredentials& sender);

// Writes every byte, waiting out short writes; false on error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace zantaro::platform
