// Which process listens on a local TCP port, and ending it. The owners are
// found through /proc (no shell, no external tools); this process is never a
// target.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zantaro::core {

// Process ids with a listening TCP socket on the port (IPv4 or IPv6), among
// the processes this user may inspect.
std::set<int64_t> listenersOfPort(int64_t port);

// The one process that listens on the port, or 0 when there is none or more
// than one.
int64_t GetPIDByPort(int64_t port);

// The program's name as the system lists it (/proc/PID/comm), or empty.
std::string programName(int64_t pid);

// The processes listening on the port, for a person to read: "name (pid N)",
// "name (pid N) of another account (nobody)", or "another account's listener
// (nobody)" where that account's processes are hidden from this one; several
// joined by ", ". Empty when nothing listens there (a port only bound, or
// connections still closing).
std::string describeListeners(int64_t port);

// The same for many ports at once, in one read of the kernel's tables and
// one walk of /proc, whatever their number: each port with the programs
// found listening on it; a port where none is found is left out.
std::map<int64_t, std::string> describeListenersOf(const std::set<int64_t>& ports);

// Asks every other process that listens on the port to end (SIGTERM), and
// ends those still running after the grace period (SIGKILL).
void KillPort(int64_t port, std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace zantaro::core
