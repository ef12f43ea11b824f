/*
 * Checks AsyncMutex from both sides: coroutines awaiting lock() on the shared runtime executor,
 * and plain threads calling lockBlocking(). One test queues five coroutines behind a lock the test
 * thread holds and checks that they enter one at a time, in the order they arrived. The other has
 * a coroutine hold the lock while the test thread blocks for it.
 */
#include "utils/async_mutex.h"

#include "runtime.h"
#include "support/core_async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrderAndNeverOverlap) {
    AsyncMutex mutex;
    std::mutex orderMutex;
    std::vector<int> order;
    // inside counts the coroutines now past lock(), and maxInside is the highest count seen; it
    // stays at 1 only if no two holders overlap.
    std::atomic<int> inside{0}, maxInside{0};

    auto holder = mutex.lockBlocking();  // queue everyone behind us, in order
    std::vector<std::future<void>> done;
    for (int i = 0; i < 5; ++i) {
        done.push_back(asio::co_spawn(
            Runtime::instance().executor(),
            [&, i]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                maxInside = std::max(maxInside.load(), ++inside);
                {
                    std::lock_guard lock(orderMutex);
                    order.push_back(i);
                }
                co_await test::sleepFor(5ms);
                --inside;
            },
            asio::use_future));
        std::this_thread::sleep_for(20ms);  // let waiter i queue before i + 1
    }
    // Releasing the blocking hold lets waiter 0 in. Each guard that leaves scope after its 5 ms
    // sleep then hands the lock to the next waiter.
    holder.release();
    for (auto& f : done) f.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(AsyncMutex, BlockingCallerWaitsForTheCoroutineHolder) {
    AsyncMutex mutex;
    std::atomic<bool> released{false};
    std::promise<void> locked;
    auto task = asio::co_spawn(
        Runtime::instance().executor(),
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            locked.set_value();
            co_await test::sleepFor(50ms);
            released = true;
        },
        asio::use_future);
    // Waiting on the promise makes sure the coroutine holds the lock before lockBlocking runs, so
    // the blocking call must wait out the 50 ms.
    locked.get_future().wait();
    auto guard = mutex.lockBlocking();
    EXPECT_TRUE(released.load());
    task.get();
}

}  // namespace
}  // namespace zantaro::core
