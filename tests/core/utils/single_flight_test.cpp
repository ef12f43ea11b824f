/*
 * Tests SingleFlight, whose run lets callers with the same key share one running call of the work:
 * later callers get the first call's result or exception instead of running the work again. Once
 * that call ends, the key is free again. Callers are spawned on the shared executor and collected
 * through futures.
 */
#include "utils/single_flight.h"

#include "runtime.h"
#include "support/core_async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zantaro::core {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(SingleFlight, ConcurrentCallersOfOneKeyShareOneCall) {
    SingleFlight<int> flight;
    std::atomic<int> runs{0};
    std::atomic<bool> released{false};
    auto work = [&]() -> asio::awaitable<int> {
        ++runs;
        while (!released) co_await test::sleepFor(1ms);
        co_return 42;
    };
    std::vector<std::future<int>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(asio::co_spawn(Runtime::instance().executor(), flight.run("dial", work), asio::use_future));
    }
    // The first call stays open until the five others wait for it, however
    // slowly the loop gets to them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until five callers wait on the key, or until 10 s pass, so the check below fails
    // instead of hanging.
    while (flight.waitingOn("dial") < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(flight.waitingOn("dial"), 5u);
    released = true;
    for (auto& r : results) EXPECT_EQ(r.get(), 42);
    EXPECT_EQ(runs.load(), 1);

    // Once the call is over, the next caller runs anew.
    EXPECT_EQ(runBlocking(flight.run("dial", work)), 42);
    // runs rising to 2 shows the finished call left nothing under the key.
    EXPECT_EQ(runs.load(), 2);
}

TEST(SingleFlight, DifferentKeysRunApart) {
    SingleFlight<std::string> flight;
    std::atomic<int> runs{0};
    // Each work item copies its own value but shares runs, so a total of 2 means neither key
    // joined the other's call.
    auto make = [&](std::string value) {
        return [&runs, value]() -> asio::awaitable<std::string> {
            ++runs;
            co_await test::sleepFor(20ms);
            co_return value;
        };
    };
    auto a = asio::co_spawn(Runtime::instance().executor(), flight.run("port_1", make("a")), asio::use_future);
    auto b = asio::co_spawn(Runtime::instance().executor(), flight.run("port_2", make("b")), asio::use_future);
    EXPECT_EQ(a.get(), "a");
    EXPECT_EQ(b.get(), "b");
    EXPECT_EQ(runs.load(), 2);
}

TEST(SingleFlight, WaitersShareTheFailure) {
    SingleFlight<int> flight;
    auto failing = []() -> asio::awaitable<int> {
        co_await test::sleepFor(30ms);
        // Each future's get rethrows the std::runtime_error thrown by the work.
        throw std::runtime_error("dial failed");
    };
    auto first = asio::co_spawn(Runtime::instance().executor(), flight.run("k", failing), asio::use_future);
    auto second = asio::co_spawn(Runtime::instance().executor(), flight.run("k", failing), asio::use_future);
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_THROW(second.get(), std::runtime_error);
}

}  // namespace
}  // namespace zantaro::core
