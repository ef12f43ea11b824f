// Which process listens on a local TCP port, and ending it. The owners are
// found through /proc (no shell, no external tools); this process is never a
// target.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "port_listeners.h"

namespace zantaro::core {

// Process ids with a listening TCP socket on the port (IPv4 or IPv6), among
// the processes this user may inspect.
std::set<int64_t> listenersOfPort(int64_t port);

// The one process that listens on the port, or 0 when there is none or more
// than one.
int64_t GetPIDByPort(int64_t port);

using net::describeListenersOf;
using net::programName;

// The processes listening on the port, for a person to read, as
// describeListenersOf names them. Empty when nothing listens there (a port
// only bound, or connections still closing).
std::string describeListeners(int64_t port);

// Why the port is busy, as busyPortCauses says it; empty when that cannot be
// learnt.
std::string busyPortCause(int64_t port);
// "listen tcp :26630: Address already in use; held by ...": the error with
// the port's cause where it can be learnt.
std::string withBusyPortCause(std::string error, int64_t port);

// Asks every other process that listens on the port to end (SIGTERM), and
// ends those still running after the grace period (SIGKILL).
void KillPort(int64_t port, std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace zantaro::core
