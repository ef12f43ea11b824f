// Which process listens on a local TCP port, and ending it. The owners are
// found through /proc (no shell, no external tools); this process is never a
// target.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "port_listeners.h"
#include "zantaro/text_list.h"

namespace zantaro::core {

// Process ids with a listening TCP socket on the port (IPv4 or IPv6), among
// the processes this user may inspect.
std::set<int64_t> listenersOfPort(int64_t port);

// The one process that listens on the port, or 0 when there is none or more
// than one.
int64_t GetPIDByPort(int64_t port);

using net::programName;

// Why each port is busy, as busyPortCauses says it: one look at the kernel's
// tables and one walk of /proc, however many ports, so a caller with several
// asks once for them all.
std::map<int64_t, std::string> busyPortCausesOf(const std::set<int64_t>& ports);
// Looks made so far (tests: a change looks once, whatever it could not hold).
uint64_t busyPortLookups();
// Tests: runs at the start of every look, on the thread that makes it.
void setOnBusyPortLookupForTesting(std::function<void()> hook);

// Why the port is busy, as busyPortCauses says it; empty when that cannot be
// learnt.
std::string busyPortCause(int64_t port);
// The holder a cause names ("held by nginx (pid 812)": "nginx (pid 812)");
// empty for a cause that names none (connections still closing).
std::string holderNamedIn(std::string_view cause);
// "listen tcp 127.0.0.1:26630: Address already in use; held by ...": the error with
// the port's cause where it can be learnt.
std::string withBusyPortCause(std::string error, int64_t port);

// A port the core could not have, with the error it got ("" where none was
// kept).
struct UnheldPort {
    int64_t port = 0;
    std::string error;
};
// "Get port error ..." for them all, in one line: one port as "Get port error
// <error>; <cause>" ("Get port error on port N: <cause>" without an error),
// several as "Get port error on N ports: 24800-24809 held by python3 (pid
// 812); 24811 <its cause>", the ports of one cause together.
std::string unheldPortsLine(const std::vector<UnheldPort>& ports, const std::map<int64_t, std::string>& causes);

// Asks every other process that listens on the port to end (SIGTERM), and
// ends those still running after the grace period (SIGKILL).
void KillPort(int64_t port, std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace zantaro::core
