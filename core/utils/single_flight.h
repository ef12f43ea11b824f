// Coalesced calls by key: while a call for a key is in flight, later callers
// with the same key wait for it and share its result instead of running their
// own (one dial per upstream, one refresh per port, one tunnel per UDP flow).
#pragma once

#include "utils/async_mutex.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zantaro::core {

template <typename T>
class SingleFlight {
public:
    using Work = std::function<boost::asio::awaitable<T>()>;

    // Coroutine: the key is taken by value so it outlives the caller's temporary.
    boost::asio::awaitable<T> run(std::string key, Work work) {
        namespace asio = boost::asio;
        std::shared_ptr<Call> call;
        bool leader = false;
        {
            std::lock_guard lock(mutex_);
            auto found = calls_.find(key);
            if (found == calls_.end()) {
                call = std::make_shared<Call>();
                calls_.emplace(key, call);
                leader = true;
            } else {
                call = found->second;
            }
        }

        if (leader) {
            std::optional<T> result;
            std::exception_ptr failure;
            try {
                result = co_await work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::vector<Waiter> waiters;
            {
                std::lock_guard lock(mutex_);
                call->result = result;
                call->failure = failure;
                call->done = true;
                waiters.swap(call->waiters);
                calls_.erase(key);
            }
            for (auto& waiter : waiters) asio::post(waiter.executor, std::move(waiter.resume));
            if (failure) std::rethrow_exception(failure);
            co_return std::move(*result);
        }

        // Named, not a temporary inside the co_await: GCC 12 destroys captured
        // temporaries of a co_await operand twice.
        auto waitForLeader = [this, call](auto handler) {
            auto executor = asio::get_associated_executor(handler, asio::system_executor());
            Waiter waiter{asio::any_io_executor(executor), resumeOnce(std::move(handler))};
            {
                std::lock_guard lock(mutex_);
                if (!call->done) {
                    call->waiters.push_back(std::move(waiter));
                    return;
                }
            }
            asio::post(waiter.executor, std::move(waiter.resume));
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(waitForLeader, asio::use_awaitable);
        if (call->failure) std::rethrow_exception(call->failure);
        co_return *call->result;
    }

    // How many callers wait for the call in flight for the key.
    size_t waitingOn(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = calls_.find(key);
        return found == calls_.end() ? 0 : found->second->waiters.size();
    }

private:
    struct Waiter {
        boost::asio::any_io_executor executor;
        std::function<void()> resume;
    };
    struct Call {
        bool done = false;
        std::optional<T> result;
        std::exception_ptr failure;
        std::vector<Waiter> waiters;
    };

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace zantaro::core
