// The descriptors the core's listeners leave free. A crowd of connections
// (another account of the machine, a busy network) must not take the process
// to its limit of open descriptors: the window, its files and the service
// client need some to go on, and a toolkit that cannot make a pipe aborts
// the whole process. So every accept loop asks here, and while the process
// is within kDescriptorsKept of its soft limit it accepts nothing; clients
// wait in the kernel's backlog until descriptors free up.
#pragma once

#include <chrono>

namespace zantaro::core {

// Whether a listener may accept a connection now. Asked on every accept, so
// it counts /proc/self/fd only when the count it keeps has come near the
// limit or grown old; in between, each accepted connection adds to it.
bool roomForConnections();

// Counts a connection just accepted; false when it took the process into the
// reserve, and the connection is to be let go again.
bool keepAcceptedConnection();

// How long a listener without room waits before it looks again.
inline constexpr std::chrono::milliseconds kDescriptorPause{250};

// A listener stops for want of descriptors: the first of a run logs it.
void listenersStopped();

// Whether a stopped listener may accept again; the first that may logs it.
// Until one has, room means a margin beyond the reserve for every listener:
// a crowd that keeps coming then writes no pair of lines for every
// connection that closes.
bool listenersMayResume();

}  // namespace zantaro::core
