/*
 * Keeps one SIGINT watch on the core's runtime context for every registered instance. The first
 * registration creates the signal set and starts the wait; each signal copies the registered
 * closes under the lock, rearms the wait, then runs the closes with the lock released, so a close
 * that unregisters its own key does not deadlock.
 */
#include "interrupt_watch.h"

#include "runtime.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zantaro::core {
namespace {

class InterruptWatch {
public:
    static InterruptWatch& instance() {
        // The watch is never deleted, so the `this` captured by the pending handler stays valid at
        // exit.
        static auto* watch = new InterruptWatch;
        return *watch;
    }

    void add(const void* key, std::function<void()> close) {
        std::lock_guard lock(mutex_);
        watched_[key] = std::move(close);
        // The signal set is made once, and later registrations reuse the pending wait.
        if (!signals_) {
            signals_ = std::make_unique<boost::asio::signal_set>(Runtime::instance().context(), SIGINT);
            wait();
        }
    }

    void remove(const void* key) {
        std::lock_guard lock(mutex_);
        watched_.erase(key);
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return watched_.size();
    }

private:
    void wait() {
        signals_->async_wait([this](boost::system::error_code error, int) {
            // An error, such as a cancelled wait, ends watching without rearming.
            if (error) return;
            std::vector<std::function<void()>> closes;
            {
                std::lock_guard lock(mutex_);
                for (const auto& [key, close] : watched_) closes.push_back(close);
                // The wait is rearmed before the closes run, so SIGINT stays handled by the watch.
                wait();
            }
            // Each close takes its instance out of the map.
            for (const auto& close : closes) close();
        });
    }

    std::mutex mutex_;
    std::unique_ptr<boost::asio::signal_set> signals_;
    // An entry leaves when its instance closes or dies, so the map holds the
    // open instances and nothing of those that are gone.
    std::unordered_map<const void*, std::function<void()>> watched_;
};

}  // namespace

void watchInterrupt(const void* key, std::function<void()> close) {
    InterruptWatch::instance().add(key, std::move(close));
}

void unwatchInterrupt(const void* key) {
    InterruptWatch::instance().remove(key);
}

size_t watchedInterruptCount() {
    return InterruptWatch::instance().size();
}

}  // namespace zantaro::core
