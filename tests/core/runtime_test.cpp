#include "runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zantaro::core {
namespace {

asio::awaitable<int> answer() {
    co_return 42;
}

// What a task on the loop meets when it tries to block on another task.
asio::awaitable<std::string> blockInside() {
    try {
        runBlocking(answer());
        co_return "it blocked";
    } catch (const std::logic_error& refused) {
        co_return refused.what();
    }
}

TEST(RuntimeTest, RunBlockingWaitsForItsTaskOffTheLoop) {
    EXPECT_EQ(runBlocking(answer()), 42);
    EXPECT_FALSE(Runtime::instance().onLoopThread());
}

// On the shared loop a blocked thread is one the awaited work may need; on a
// connection loop it is the loop's only thread.
TEST(RuntimeTest, RunBlockingOnALoopThreadIsRefusedInEveryBuild) {
    auto& runtime = Runtime::instance();
    const struct {
        const char* where;
        asio::any_io_executor executor;
    } loops[] = {
        {"the shared loop", runtime.executor()},
        {"a strand of the shared loop", asio::make_strand(runtime.executor())},
        {"a connection loop", runtime.connectionExecutor()},
    };
    for (const auto& loop : loops) {
        const std::string said = asio::co_spawn(loop.executor, blockInside(), asio::use_future).get();
        EXPECT_EQ(said, "runBlocking on a thread of the core's event loop, which it would block") << loop.where;
    }
}

}  // namespace
}  // namespace zantaro::core
