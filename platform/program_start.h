// Programs the application starts (the browser through xdg-open, the
// updater's installer) take nothing of its own along beyond the standard
// streams. The core's sockets are close-on-exec, but libraries make
// descriptors that are not (libcurl's socket pairs), and a program holding
// one keeps it open for as long as it runs; the application blocks its quit
// signals and ignores SIGPIPE, which a program would inherit too.
#pragma once

#include "zantaro/expected.h"

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zantaro::platform {

// Readies a child between fork and exec: every descriptor above standard
// error becomes close-on-exec, whoever opened it, no signal stays blocked
// and SIGPIPE is back to its default. Async-signal-safe (a QProcess child
// modifier may call it); a descriptor the exec still needs until it
// succeeds (a pipe that reports its failure) stays open until then.
void readyChildForExec() noexcept;

// Starts `program` (a path, or a name looked up in PATH) with `arguments`
// (after its own name), detached: in a session of its own and forked twice,
// so it is nobody's child here and outlives this process. Standard input is
// /dev/null, output and errors are this process's, and it holds no other
// descriptor of this process. The started program's pid once its exec has
// happened, or why it could not start.
Expected<pid_t, std::string> startDetached(const std::string& program, const std::vector<std::string>& arguments);

// A program started by startWatched: its pid, and a descriptor that becomes
// readable once it has ended (a pidfd; -1 on a kernel without them).
struct WatchedProgram {
    pid_t pid = -1;
    int endFd = -1;
};

// Starts `program` as startDetached does (its own session, /dev/null for
// input, nothing else of this process), but as this process's child, so
// that how it ended can be read: the caller reaps it with reapWatched. It
// outlives this process all the same. Why it could not start, as
// startDetached says it. A bare name is looked for in `searchPath` (folders
// as PATH lists them) when one is given, in PATH otherwise.
Expected<WatchedProgram, std::string> startWatched(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::optional<std::string>& searchPath = std::nullopt);

// Reaps a watched program (waiting for it while it runs) and closes its
// descriptor: its exit status, or 128 plus the number of the signal that
// ended it.
int reapWatched(const WatchedProgram& program);

}  // namespace zantaro::platform
