#include "interrupt_watch.h"

#include "local_proxy.h"
#include "runtime.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zantaro::core {
namespace {

class InterruptWatch {
public:
    static InterruptWatch& instance() {
        static auto* watch = new InterruptWatch;
        return *watch;
    }

    void add(const std::shared_ptr<SProxy>& proxy) {
        std::lock_guard lock(mutex_);
        watched_[proxy.get()] = proxy;
        if (!signals_) {
            signals_ = std::make_unique<boost::asio::signal_set>(Runtime::instance().context(), SIGINT);
            wait();
        }
    }

    void remove(const SProxy* proxy) {
        std::lock_guard lock(mutex_);
        watched_.erase(proxy);
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return watched_.size();
    }

private:
    void wait() {
        signals_->async_wait([this](boost::system::error_code error, int) {
            if (error) return;
            std::vector<std::shared_ptr<SProxy>> open;
            {
                std::lock_guard lock(mutex_);
                for (const auto& [key, weak] : watched_) {
                    if (auto proxy = weak.lock()) open.push_back(std::move(proxy));
                }
                wait();
            }
            // Each Close takes its instance out of the map.
            for (const auto& proxy : open) proxy->Close();
        });
    }

    std::mutex mutex_;
    std::unique_ptr<boost::asio::signal_set> signals_;
    // Keyed by address: an entry leaves when its instance closes or dies, so
    // the map holds the open instances and nothing of those that are gone.
    std::unordered_map<const SProxy*, std::weak_ptr<SProxy>> watched_;
};

}  // namespace

void watchInterrupt(const std::shared_ptr<SProxy>& instance) {
    InterruptWatch::instance().add(instance);
}

void unwatchInterrupt(const SProxy* instance) {
    InterruptWatch::instance().remove(instance);
}

size_t watchedInterruptCount() {
    return InterruptWatch::instance().size();
}

}  // namespace zantaro::core
