// Running the core's coroutines from a test thread.
#pragma once

#include "runtime.h"
#include "support/eventually.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>

namespace zantaro::test {

namespace asio = boost::asio;
using Strand = asio::strand<asio::any_io_executor>;

inline Strand newStrand() {
    return asio::make_strand(core::Runtime::instance().executor());
}

// Runs the coroutine on `strand` and waits for its result.
template <typename T>
T runOn(const Strand& strand, asio::awaitable<T> task) {
    return asio::co_spawn(strand, std::move(task), asio::use_future).get();
}

// Starts the coroutine on `strand`; the future gives its result later.
template <typename T>
std::future<T> startOn(const Strand& strand, asio::awaitable<T> task) {
    return asio::co_spawn(strand, std::move(task), asio::use_future);
}

// A coroutine's pause that leaves its thread to others.
inline asio::awaitable<void> sleepFor(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace zantaro::test
