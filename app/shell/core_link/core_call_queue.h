// Calls into the core that must keep their order (the start-up's hand-over,
// port probes, kills, starting and stopping the local services) run here, one
// after another, on one background thread (executors::coreInOrder), never on
// the interface thread.
#pragma once

#include <chrono>
#include <functional>

namespace zantaro::shell {

// Queues `work` behind every call queued before it.
void runInCoreOrder(std::function<void()> work);

// Waits until every call queued so far has run (tests, and quitting).
void waitForCoreOrder();
// The same, at most `limit`; false when calls were still running then.
bool waitForCoreOrder(std::chrono::milliseconds limit);

}  // namespace zantaro::shell
