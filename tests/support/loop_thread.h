// A loop of its own on a thread of its own, as the runtime's connection
// loops are: a test runs work there that must not wait for the core's loops.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace zantaro::test {

struct LoopThread {
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{
        boost::asio::make_work_guard(context)};
    std::thread thread{[this] { context.run(); }};
    ~LoopThread() {
        work.reset();
        context.stop();
        thread.join();
    }
};

}  // namespace zantaro::test
