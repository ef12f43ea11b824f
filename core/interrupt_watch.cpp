#include "interrupt_watch.h"

#include "local_proxy.h"
#include "runtime.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <mutex>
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
        watched_.push_back(proxy);
        if (!signals_) {
            signals_ = std::make_unique<boost::asio::signal_set>(Runtime::instance().context(), SIGINT);
            wait();
        }
    }

private:
    void wait() {
        signals_->async_wait([this](boost::system::error_code error, int) {
            if (error) return;
            std::vector<std::weak_ptr<SProxy>> watched;
            {
                std::lock_guard lock(mutex_);
                watched.swap(watched_);
                wait();
            }
            for (auto& weak : watched) {
                if (auto proxy = weak.lock()) proxy->Close();
            }
        });
    }

    std::mutex mutex_;
    std::unique_ptr<boost::asio::signal_set> signals_;
    std::vector<std::weak_ptr<SProxy>> watched_;
};

}  // namespace

void watchInterrupt(const std::shared_ptr<SProxy>& instance) {
    InterruptWatch::instance().add(instance);
}

}  // namespace zantaro::core
