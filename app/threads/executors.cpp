#include "threads/executors.h"

namespace zantaro::executors {
namespace {

// A pool of the application's own, made on first use and kept for the run
// (its threads may still finish a job while the process ends).
QThreadPool* ownPool(const char* name, int threads, bool expires = true) {
    auto* pool = new QThreadPool;
    pool->setObjectName(QString::fromLatin1(name));
    pool->setMaxThreadCount(threads);
    if (!expires) pool->setExpiryTimeout(-1);
    return pool;
}

// A thread with an event loop of its own, started on first use and kept for
// the run, as the pools are: connections may come until the end.
QThread* ownThread(const char* name) {
    auto* thread = new QThread;
    thread->setObjectName(QString::fromLatin1(name));
    thread->start();
    return thread;
}

}  // namespace

QThreadPool& shortJobs() {
    return *QThreadPool::globalInstance();
}

QThreadPool& coreInOrder() {
    static auto* pool = ownPool("core calls in order", kCoreInOrderThreads, false);
    return *pool;
}

QThreadPool& coreTests() {
    static auto* pool = ownPool("core tests", kCoreTestThreads);
    return *pool;
}

QThreadPool& blockingForwards() {
    static auto* pool = ownPool("blocking forwards", kBlockingForwardThreads);
    return *pool;
}

QThreadPool& versionFileWrites() {
    static auto* pool = ownPool("version file writes", kVersionFileThreads);
    return *pool;
}

QThreadPool& tokenStore() {
    static auto* pool = ownPool("token store", kTokenStoreThreads);
    return *pool;
}

QThreadPool& loginSecret() {
    static auto* pool = ownPool("login secret", kLoginSecretThreads);
    return *pool;
}

QThread& channelDoor() {
    static auto* thread = ownThread("app channel door");
    return *thread;
}

QThread& signInAnswerDoor() {
    static auto* thread = ownThread("sign-in answer door");
    return *thread;
}

}  // namespace zantaro::executors
