/*
 * Keeps the current time-outs in one heap store under a mutex; current returns a copy, so a reader
 * gets one whole set even while a test swaps it.
 */
#include "timeouts.h"

#include <mutex>

namespace zantaro::core {
namespace {

struct Store {
    std::mutex mutex;
    Timeouts timeouts;
};

Store& store() {
    static auto* instance = new Store;
    return *instance;
}

}  // namespace

Timeouts Timeouts::current() {
    std::lock_guard lock(store().mutex);
    return store().timeouts;
}

void Timeouts::setForTesting(const Timeouts& timeouts) {
    std::lock_guard lock(store().mutex);
    store().timeouts = timeouts;
}

void Timeouts::resetForTesting() {
    setForTesting(Timeouts{});
}

}  // namespace zantaro::core
