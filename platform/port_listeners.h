// Who keeps a local TCP port busy, for a person to read: the programs that
// listen on it or hold it bound, found through the kernel's tables, its
// socket diagnostics and /proc (no shell, no external tools), or connections
// of another program still closing there.
// One read of the tables and one walk of /proc, whatever the number of
// ports. Shared by the core and the application, which name a busy port
// the same way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zantaro::net {

// The program's name, whole (/proc/PID/comm keeps only its first 15 bytes;
// the rest is read from its command line), or empty.
std::string programName(int64_t pid);

// The account's name ("nobody"), or "uid 1234" for one without a name.
std::string accountName(uid_t uid);

// The processes listening on each port, by port; a port without one is left
// out. Only processes this account may inspect are found.
std::map<int64_t, std::set<int64_t>> listenersOfPorts(const std::set<int64_t>& ports);

// Why each port is busy, where that can be learnt: "held by " and the
// programs that listen on it or hold it only bound ("name (pid N)", "name
// (pid N) of another account (nobody)", or "another account's listener
// (nobody)" where that account's processes are hidden from this one, and
// "another account's socket (nobody)" for a hidden one only bound; several
// joined by ", ", each once), or, with no socket there, that connections of
// another program still closing hold it (TIME_WAIT, gone within a minute).
// This process is never named: its own sockets on the port are not what
// keeps it from itself. A port without either is left out. One read of the
// tables and one walk of /proc for all the ports.
std::map<int64_t, std::string> busyPortCauses(const std::set<int64_t>& ports);

// The second of those causes, as it reads.
extern const char* const kClosingConnectionsCause;

}  // namespace zantaro::net
