/*
 * Passes the lock from holder to holder. enqueue takes a free lock at once or queues the waiter,
 * and unlock frees the lock or hands it to the oldest waiter. That waiter's resume is posted on
 * its own executor. Coroutines reach enqueue through asyncAcquire. lockBlocking waits on a promise
 * that the system executor resumes.
 */
#include "async_mutex.h"

#include <boost/asio/post.hpp>

#include <future>

namespace zantaro::core {

namespace asio = boost::asio;

void AsyncMutex::wake(Waiter waiter) {
    asio::post(waiter.executor, std::move(waiter.resume));
}

void AsyncMutex::enqueue(Waiter waiter) {
    {
        std::lock_guard lock(mutex_);
        if (locked_) {
            waiters_.push_back(std::move(waiter));
            return;
        }
        locked_ = true;
    }
    wake(std::move(waiter));
}

void AsyncMutex::unlock() {
    Waiter next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // Ownership passes straight to the next waiter, in arrival order.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    wake(std::move(next));
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    co_await asyncAcquire(asio::use_awaitable);
    co_return Guard(this);
}

AsyncMutex::Guard AsyncMutex::lockBlocking() {
    std::promise<void> acquired;
    auto ready = acquired.get_future();
    // The lambda holds acquired by reference; ready.wait() keeps it alive until set_value has run.
    enqueue({asio::system_executor(), [&acquired] { acquired.set_value(); }});
    ready.wait();
    return Guard(this);
}

}  // namespace zantaro::core
