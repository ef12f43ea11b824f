#include "shell/core_link/core_call_queue.h"

#include <QThreadPool>

namespace zantaro::shell {
namespace {

// One thread that never expires: a queue of one thread runs its jobs in the
// order they were queued.
QThreadPool& queue() {
    static auto* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        created->setObjectName(QStringLiteral("core calls in order"));
        return created;
    }();
    return *pool;
}

}  // namespace

void runInCoreOrder(std::function<void()> work) {
    queue().start(std::move(work));
}

void waitForCoreOrder() {
    queue().waitForDone();
}

bool waitForCoreOrder(std::chrono::milliseconds limit) {
    return queue().waitForDone(static_cast<int>(limit.count()));
}

}  // namespace zantaro::shell
