#include "app_channel.h"

#include "runtime.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <deque>

namespace zantaro::core::channel {

using asio::ip::tcp;

// One opened connection. Writes go through a strand and a queue, so frames
// from many threads leave whole and in order, and no sender waits on the
// application.
class AppChannel::Link : public std::enable_shared_from_this<AppChannel::Link> {
public:
    explicit Link(asio::io_context& io) : strand_(asio::make_strand(io)), socket_(strand_) {}

    tcp::socket& socket() { return socket_; }
    asio::any_io_executor executor() const { return strand_; }
    bool usable() const { return !dead_.load(std::memory_order_acquire); }

    void enqueue(std::string frame) {
        asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
            if (!self->usable() || self->queue_.size() >= kMaxQueuedFrames) return;
            self->queue_.push_back(std::move(frame));
            if (self->queue_.size() == 1) self->writeNext();
        });
    }

    // Ends the connection; later packets are dropped.
    void close() {
        dead_.store(true, std::memory_order_release);
        asio::post(strand_, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
            // The queue is left to the write in flight, which sees the
            // closed socket and drops what is left.
            self->socket_.close(ignored);
        });
    }

    // The reader owns the link: a read that completed just as the channel
    // was stopped still finds its connection when it resumes.
    static asio::awaitable<void> readLoop(std::shared_ptr<Link> self,
                                          std::function<void(uint8_t, const std::string&)> onPacket) {
        FrameReader reader(kMaxIncomingBody);
        char buffer[512];
        for (;;) {
            auto [error, n] =
                co_await self->socket_.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
            if (error || !self->usable()) co_return;
            reader.feed({buffer, n});
            Frame frame;
            for (;;) {
                auto status = reader.next(frame);
                if (status == FrameReader::Status::NeedMore) break;
                if (status == FrameReader::Status::TooLarge) {
                    log::line("app channel: oversized frame from the application, closing");
                    self->close();
                    co_return;
                }
                if (frame.type == static_cast<uint8_t>(PacketType::Logout)) {
                    self->close();
                    co_return;
                }
                if (frame.type == static_cast<uint8_t>(PacketType::Auth)) {
                    // The application refused our token: this is not our peer.
                    if (frame.payload.empty() || frame.payload[0] != 1) {
                        log::line("app channel: token rejected by the application, channel closed");
                        self->close();
                        co_return;
                    }
                }
                onPacket(frame.type, frame.payload);
            }
        }
    }

private:
    void writeNext() {
        asio::async_write(socket_, asio::buffer(queue_.front()),
                          [self = shared_from_this()](boost::system::error_code error, size_t) {
                              if (error || !self->usable()) {
                                  self->dead_.store(true, std::memory_order_release);
                                  self->queue_.clear();
                                  return;
                              }
                              self->queue_.pop_front();
                              if (!self->queue_.empty()) self->writeNext();
                          });
    }

    asio::strand<asio::io_context::executor_type> strand_;
    tcp::socket socket_;
    std::deque<std::string> queue_;
    std::atomic<bool> dead_{false};
};

AppChannel& AppChannel::instance() {
    static auto* channel = new AppChannel;
    return *channel;
}

bool AppChannel::start(int64_t port, std::string token) {
    stop();
    if (port <= 0 || port > 65535) return false;

    auto link = std::make_shared<Link>(Runtime::instance().context());
    boost::system::error_code error;
    link->socket().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<uint16_t>(port)), error);
    if (error) return false;

    // The auth packet is queued before the link is published, so it is the
    // first frame on the connection whatever other threads send meanwhile.
    link->enqueue(encodeFrame(PacketType::Auth, token));
    {
        std::lock_guard lock(mutex_);
        if (link_) link_->close();
        link_ = link;
    }
    spawnTask(link->executor(), "app channel reader",
              Link::readLoop(link, [this](uint8_t type, const std::string& payload) { handlePacket(type, payload); }));
    return true;
}

void AppChannel::stop() {
    std::shared_ptr<Link> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(link_);
    }
    if (old) old->close();
}

void AppChannel::setPacketHandler(PacketHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void AppChannel::handlePacket(uint8_t type, const std::string& payload) {
    PacketHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler(type, payload);
}

void AppChannel::send(PacketType type, std::string_view payload) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        link = link_;
    }
    if (!link || !link->usable()) return;
    link->enqueue(encodeFrame(type, payload));
}

}  // namespace zantaro::core::channel
