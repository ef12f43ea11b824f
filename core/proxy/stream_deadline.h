// A deadline on a byte stream: when it passes before finish(), the stream is
// closed so that whatever waits on it returns.
#pragma once

#include "proxy/byte_stream.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace zantaro::core::proxy {

class StreamDeadline : public std::enable_shared_from_this<StreamDeadline> {
public:
    static std::shared_ptr<StreamDeadline> arm(const asio::any_io_executor& executor, std::chrono::milliseconds after,
                                               StreamPtr stream) {
        auto deadline = std::make_shared<StreamDeadline>(executor);
        deadline->timer_.expires_after(after);
        deadline->timer_.async_wait([deadline, stream = std::move(stream)](boost::system::error_code error) {
            if (error || deadline->finished_.load()) return;
            deadline->fired_ = true;
            stream->close();
        });
        return deadline;
    }

    explicit StreamDeadline(const asio::any_io_executor& executor) : timer_(executor) {}

    // The guarded step is over; the stream stays open.
    void finish() {
        if (finished_.exchange(true)) return;
        asio::dispatch(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
    }
    bool fired() const { return fired_.load(); }

private:
    asio::steady_timer timer_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> fired_{false};
};

}  // namespace zantaro::core::proxy
