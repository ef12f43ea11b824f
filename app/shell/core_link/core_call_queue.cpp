/*
 * Forwards each call to executors::coreInOrder(): start() queues the work behind earlier work, and
 * waitForDone() blocks until it has run.
 */
#include "shell/core_link/core_call_queue.h"

#include "threads/executors.h"

namespace zantaro::shell {

void runInCoreOrder(std::function<void()> work) {
    executors::coreInOrder().start(std::move(work));
}

void waitForCoreOrder() {
    executors::coreInOrder().waitForDone();
}

bool waitForCoreOrder(std::chrono::milliseconds limit) {
    // The limit is cast to int milliseconds for waitForDone.
    return executors::coreInOrder().waitForDone(static_cast<int>(limit.count()));
}

}  // namespace zantaro::shell
