#include "app_channel.h"

#include "runtime.h"
#include "utils/blocking_work.h"
#include "utils/close_on_exec.h"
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
#include <vector>

namespace zantaro::core::channel {

using asio::ip::tcp;

// Packets the application waits for: losing one leaves it waiting for ever.
bool isCompletion(const std::string& frame) {
    const auto type = static_cast<PacketType>(static_cast<uint8_t>(frame[kHeaderSize]));
    return type == PacketType::CreateListCompleted || type == PacketType::RestoreCompleted;
}

// One opened connection. Writes go through a strand and a queue, so frames
// from many threads leave whole and in order, and no sender waits on the
// application.
class AppChannel::Link : public std::enable_shared_from_this<AppChannel::Link> {
public:
    using Stalled = std::function<void(std::shared_ptr<Link>)>;

    Link(asio::io_context& io, Stalled onStalled)
        : strand_(asio::make_strand(io)), socket_(strand_), onStalled_(std::move(onStalled)) {}

    tcp::socket& socket() { return socket_; }
    asio::any_io_executor executor() const { return strand_; }
    bool usable() const { return !dead_.load(std::memory_order_acquire); }

    void enqueue(std::string frame) {
        asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
            if (self->successor_) {
                self->successor_->enqueue(std::move(frame));
                return;
            }
            if (!self->usable()) return;
            if (self->stalled_) {
                self->keepIfCompletion(std::move(frame));
                return;
            }
            if (self->queue_.size() >= kMaxQueuedFrames) {
                self->stall(std::move(frame));
                return;
            }
            self->queue_.push_back(std::move(frame));
            if (self->queue_.size() == 1) self->writeNext();
        });
    }

    // The replacement connection is up: what this one kept goes there, and
    // so does every frame that still reaches this one.
    void handOver(std::shared_ptr<Link> successor) {
        asio::post(strand_, [self = shared_from_this(), successor = std::move(successor)]() mutable {
            for (auto& frame : self->carried_) successor->enqueue(std::move(frame));
            self->carried_.clear();
            self->successor_ = std::move(successor);
            self->closeSocket();
        });
    }

    // Ends the connection; later packets are dropped.
    void close() {
        dead_.store(true, std::memory_order_release);
        asio::post(strand_, [self = shared_from_this()] {
            self->carried_.clear();
            self->closeSocket();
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
                if (status == FrameReader::Status::BadHeader) continue;  // the next 6 bytes are read as a header
                if (status == FrameReader::Status::Oversized) {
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
    void closeSocket() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        // The queue is left to the write in flight, which sees the closed
        // socket and drops what is left.
        socket_.close(ignored);
    }

    void passOn(std::string frame) {
        if (successor_) {
            successor_->enqueue(std::move(frame));
        } else {
            carried_.push_back(std::move(frame));
        }
    }

    void keepIfCompletion(std::string frame) {
        if (isCompletion(frame)) {
            carried_.push_back(std::move(frame));
        } else {
            ++dropped_;
        }
    }

    // The application has stopped reading: keep the completions, drop the
    // rest, and have the channel made anew.
    void stall(std::string frame) {
        stalled_ = true;
        // The frame in flight stays until its write ends (the write reads
        // it); the rest are sorted now.
        for (size_t i = 1; i < queue_.size(); ++i) keepIfCompletion(std::move(queue_[i]));
        queue_.resize(1);
        keepIfCompletion(std::move(frame));
        log::line("app channel: the application stopped reading (" + std::to_string(kMaxQueuedFrames) +
                  " packets waiting); reconnecting, dropped " + std::to_string(dropped_) + " packets, carrying over " +
                  std::to_string(carried_.size()) + " completion packets");
        onStalled_(shared_from_this());
    }

    void writeNext() {
        asio::async_write(socket_, asio::buffer(queue_.front()),
                          [self = shared_from_this()](boost::system::error_code error, size_t) {
                              if (error || !self->usable()) {
                                  // A completion that a stall's close cut off goes again in full.
                                  if (self->stalled_ && isCompletion(self->queue_.front())) {
                                      self->passOn(std::move(self->queue_.front()));
                                  }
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
    Stalled onStalled_;
    std::deque<std::string> queue_;
    std::atomic<bool> dead_{false};
    // Set on the strand only.
    bool stalled_ = false;
    std::vector<std::string> carried_;
    size_t dropped_ = 0;
    std::shared_ptr<Link> successor_;
};

AppChannel& AppChannel::instance() {
    static auto* channel = new AppChannel;
    return *channel;
}

std::shared_ptr<AppChannel::Link> AppChannel::connect(int64_t port, const std::string& token) {
    if (port <= 0 || port > 65535) return nullptr;
    auto link = std::make_shared<Link>(Runtime::instance().context(), [this](std::shared_ptr<Link> stalled) {
        asio::post(blockingPool(), [this, stalled = std::move(stalled)] { reconnect(stalled); });
    });
    const tcp::endpoint application(asio::ip::make_address_v4("127.0.0.1"), static_cast<uint16_t>(port));
    boost::system::error_code error = openCloseOnExec(link->socket(), application.protocol());
    if (!error) link->socket().connect(application, error);
    if (error) return nullptr;
    // The auth packet is queued before the link is published, so it is the
    // first frame on the connection whatever other threads send meanwhile.
    link->enqueue(encodeFrame(PacketType::Auth, token));
    return link;
}

void AppChannel::startReader(const std::shared_ptr<Link>& link) {
    spawnTask(link->executor(), "app channel reader",
              Link::readLoop(link, [this](uint8_t type, const std::string& payload) { handlePacket(type, payload); }));
}

bool AppChannel::start(int64_t port, std::string token) {
    stop();
    auto link = connect(port, token);
    if (!link) return false;
    {
        std::lock_guard lock(mutex_);
        if (link_) link_->close();
        link_ = link;
        port_ = port;
        token_ = std::move(token);
    }
    startReader(link);
    return true;
}

void AppChannel::reconnect(std::shared_ptr<Link> stalled) {
    int64_t port = 0;
    std::string token;
    {
        std::lock_guard lock(mutex_);
        if (link_ != stalled) return;  // stopped or replaced meanwhile
        port = port_;
        token = token_;
    }
    auto link = connect(port, token);
    bool published = false;
    {
        std::lock_guard lock(mutex_);
        if (link_ == stalled) {
            link_ = link;
            published = true;
        }
    }
    if (!link) {
        log::line("app channel: reconnecting failed; the channel is closed");
        stalled->close();
        return;
    }
    if (!published) {
        link->close();
        return;
    }
    stalled->handOver(link);
    startReader(link);
    log::line("app channel: reconnected");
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
