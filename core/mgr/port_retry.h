// Ports that wait are tried again on a short tick: ports of the range that
// another socket held when they were to be held (an outgoing connection's
// port, a program about to end), and the ports of saved forwards that wait
// for them. A port free again is held at once; a saved forward waiting for it
// comes back there. The tick runs while such ports exist, without a range
// change and without a line per try; a port that stays busy is tried on
// fewer ticks (retry_schedule.h), so many of them waiting cost little.
#pragma once

namespace zantaro::core {

// Has the registry announce its ports to retry here (once per process).
void retryPortsTheRegistryNames();

// Ends the task that tries ports again, at its next tick, and waits until it
// has: tests that run one after another in a process each begin without it,
// so that a task left by the test before neither holds the ports of the next
// one nor brings back its forwards.
void endPortRetryForTesting();

}  // namespace zantaro::core
