// A FIFO lock for coroutines: waiting suspends the coroutine instead of a
// thread, so no thread of the loop is held while a long operation owns the
// lock. Threads outside the loop may take it with lockBlocking().
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zantaro::core {

// Type-erases a move-only completion handler into a callable that runs it.
template <typename Handler>
std::function<void()> resumeOnce(Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    return [shared] { std::move (*shared)(); };
}

class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (owner_) std::exchange(owner_, nullptr)->unlock();
        }

    private:
        AsyncMutex* owner_ = nullptr;
    };

    boost::asio::awaitable<Guard> lock();
    Guard lockBlocking();

private:
    void unlock();

    template <typename Token>
    auto asyncAcquire(Token&& token) {
        return boost::asio::async_initiate<Token, void()>(
            [this](auto handler) {
                auto executor = boost::asio::get_associated_executor(handler, boost::asio::system_executor());
                enqueue({boost::asio::any_io_executor(executor), resumeOnce(std::move(handler))});
            },
            token);
    }
    // A suspended caller and the executor it must be resumed on.
    struct Waiter {
        boost::asio::any_io_executor executor;
        std::function<void()> resume;
    };
    void enqueue(Waiter waiter);
    static void wake(Waiter waiter);

    std::mutex mutex_;
    bool locked_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace zantaro::core
