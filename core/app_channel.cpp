#include "app_channel.h"

#include "bounded_log.h"
#include "runtime.h"
#include "timeouts.h"
#include "utils/close_on_exec.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

namespace zantaro::core::channel {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// A link that lasted this long was no passing fault: the next is made at once.
constexpr Clock::duration kSteadyLink = std::chrono::seconds(10);
constexpr std::chrono::milliseconds kLongestRelinkPause{5'000};
// How often a wait for the window's listener to move looks where it listens.
constexpr std::chrono::milliseconds kListenerMoveLook{5};

// The lines of links made again: a window that ends every link must not
// fill the log. Kept for the whole process, as the loop's threads may log
// while it exits.
BoundedLog& relinkLines() {
    static auto* lines = new BoundedLog("links to the window made again");
    return *lines;
}

std::string endedBeforeGoodbye(const boost::system::error_code& error) {
    return "the window's link ended before the window said goodbye (" + error.message() + ")";
}

PacketType typeOf(const std::string& frame) {
    return static_cast<PacketType>(static_cast<uint8_t>(frame[kHeaderSize]));
}

// A packet that a newer one of its type replaces whole: a port range, the
// local API's state. Only the newest is carried over.
bool newestOnly(const std::string& frame) {
    const auto type = typeOf(frame);
    return type == PacketType::UpdateSetting || type == PacketType::ApiState;
}

bool sameType(const std::string& a, const std::string& b) {
    return typeOf(a) == typeOf(b);
}

// Packets a link made again still owes the window: the completions it waits
// for (losing one leaves it waiting for ever), a port range the local API
// set, which the window keeps as its own setting and cannot read back, and
// where the local API stands, which every screen of it follows.
// Whatever else was dropped the window reads again from the core.
bool isCarriedOver(const std::string& frame) {
    const auto type = typeOf(frame);
    return type == PacketType::CreateListCompleted || type == PacketType::RestoreCompleted || newestOnly(frame);
}

}  // namespace

// One opened connection. Writes go through a strand and a queue, so frames
// from many threads leave whole and in order, and no sender waits on the
// application.
class AppChannel::Link : public std::enable_shared_from_this<AppChannel::Link> {
public:
    using Lost = std::function<void(std::shared_ptr<Link>, std::string why)>;

    Link(asio::io_context& io, Lost onLost)
        : strand_(asio::make_strand(io)), socket_(strand_), onLost_(std::move(onLost)) {}

    tcp::socket& socket() { return socket_; }
    asio::any_io_executor executor() const { return strand_; }
    bool usable() const { return !dead_.load(std::memory_order_acquire); }
    Clock::time_point madeAt() const { return madeAt_; }

    // Connects to the window within the time Timeouts allows; on the strand.
    asio::awaitable<boost::system::error_code> connectTo(tcp::endpoint window) {
        boost::system::error_code error = openCloseOnExec(socket_, window.protocol());
        if (error) co_return error;
        asio::steady_timer deadline(strand_, Timeouts::current().appChannelConnect);
        auto outcome = co_await (socket_.async_connect(window, asio::as_tuple(asio::use_awaitable)) ||
                                 deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 1) co_return asio::error::timed_out;
        error = std::get<0>(std::get<0>(outcome));
        madeAt_ = Clock::now();
        co_return error;
    }

    void enqueue(std::string frame) {
        asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
            if (self->awaitsPredecessor_) {
                self->holdBack(std::move(frame));
                return;
            }
            self->push(std::move(frame));
        });
    }

    // A link made again, before it is published: whatever is sent on it
    // waits behind the frames the lost link carries over, which takeOver()
    // puts first. Its auth frame, queued already, stays ahead of both.
    void awaitPredecessor() {
        asio::post(strand_, [self = shared_from_this()] { self->awaitsPredecessor_ = true; });
    }

    // The replacement connection is published: once no write of this one is
    // in flight, what it kept goes there ahead of anything sent since, and
    // so does every frame that still reaches this one. Posted after every
    // send that found this link.
    void handOver(std::shared_ptr<Link> successor) {
        asio::post(strand_, [self = shared_from_this(), successor = std::move(successor)]() mutable {
            self->heir_ = std::move(successor);
            // A write in flight ends with the socket (written()): its frame,
            // if carried over, goes first.
            self->closeSocket();
            self->handOverWhenIdle();
        });
    }

    // A link never connected that stands in until one is made: it keeps
    // what is carried over meanwhile. Before it is published.
    void standIn() { replaced_ = true; }

    // Ends the connection; later packets are dropped.
    void close() {
        dead_.store(true, std::memory_order_release);
        asio::post(strand_, [self = shared_from_this()] {
            self->carried_.clear();
            self->closeSocket();
            // A successor waiting for this one is let go with nothing.
            self->handOverWhenIdle();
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
            if (!self->usable()) co_return;
            if (error) {
                self->replace(endedBeforeGoodbye(error));
                co_return;
            }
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
    // One frame for this link's queue, on the strand.
    void push(std::string frame) {
        if (successor_) {
            passOn(std::move(frame));
            return;
        }
        if (!usable()) return;
        if (replaced_) {
            keepIfCarriedOver(std::move(frame));
            return;
        }
        if (queue_.size() >= kMaxQueuedFrames) {
            stall(std::move(frame));
            return;
        }
        queue_.push_back(std::move(frame));
        if (queue_.size() == 1) writeNext();
    }

    // Sent while the predecessor still hands over: kept in order, within
    // the queue's bound (past it only what is carried over stays).
    void holdBack(std::string frame) {
        if (heldBack_.size() >= kMaxQueuedFrames && !isCarriedOver(frame)) {
            ++dropped_;
            return;
        }
        heldBack_.push_back(std::move(frame));
    }

    // The predecessor's carried frames, then what was held back meanwhile.
    void takeOver(std::vector<std::string> carried) {
        asio::post(strand_, [self = shared_from_this(), carried = std::move(carried)]() mutable {
            self->awaitsPredecessor_ = false;
            for (auto& frame : carried) self->push(std::move(frame));
            auto held = std::move(self->heldBack_);
            self->heldBack_.clear();
            for (auto& frame : held) self->push(std::move(frame));
            // This link may itself be lost by now, its own heir waiting.
            self->handOverWhenIdle();
        });
    }

    // Hands what this link carries to its heir once nothing is left to
    // come before it: no write in flight, and no predecessor still handing
    // over to this one. On the strand.
    void handOverWhenIdle() {
        if (!heir_ || !queue_.empty() || awaitsPredecessor_) return;
        successor_ = std::move(heir_);
        auto carried = std::move(carried_);
        carried_.clear();
        if (!usable()) carried.clear();
        successor_->takeOver(std::move(carried));
    }

    void closeSocket() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        // The queue is left to the write in flight, which sees the closed
        // socket and drops what is left.
        socket_.close(ignored);
    }

    // To the link made again, or kept until it is made.
    void passOn(std::string frame) {
        if (successor_) {
            successor_->enqueue(std::move(frame));
            return;
        }
        // Only the newest range is carried (the window would set each in
        // turn and hand it back to the core), and the newest API state.
        if (newestOnly(frame)) std::erase_if(carried_, [&](const std::string& kept) { return sameType(kept, frame); });
        carried_.push_back(std::move(frame));
    }

    void keepIfCarriedOver(std::string frame) {
        if (isCarriedOver(frame)) {
            passOn(std::move(frame));
        } else {
            ++dropped_;
        }
    }

    // The application has stopped reading: the link is made anew.
    void stall(std::string frame) {
        keepIfCarriedOver(std::move(frame));
        // Counted once the queue is sorted.
        replace("the window stopped reading");
        log::line("app channel: the application stopped reading (" + std::to_string(kMaxQueuedFrames) +
                  " packets waiting); reconnecting, dropped " + std::to_string(dropped_) + " packets, carrying over " +
                  std::to_string(carried_.size()) + " packets the window waits for");
    }

    // Has the link made anew in place of this one: what it holds that is
    // carried over is kept for the next, the rest dropped. On the strand; once.
    void replace(std::string why) {
        if (replaced_ || successor_) return;
        replaced_ = true;
        // The frame in flight stays until its write ends (the write reads
        // it); the rest are sorted now.
        for (size_t i = 1; i < queue_.size(); ++i) keepIfCarriedOver(std::move(queue_[i]));
        if (!queue_.empty()) queue_.resize(1);
        onLost_(shared_from_this(), std::move(why));
    }

    void writeNext() {
        asio::async_write(socket_, asio::buffer(queue_.front()),
                          [self = shared_from_this()](boost::system::error_code error, size_t) {
                              self->written(error);
                          });
    }

    void written(boost::system::error_code error) {
        if (!usable()) {
            queue_.clear();
        } else if (error) {
            // The link ended under the write (the window's end, or the
            // close of a stalled or replaced link): a packet carried over
            // that was cut off goes again in full on the next, ahead of
            // what came after it, but for a range or state a newer one replaced.
            replace(endedBeforeGoodbye(error));
            std::string cut = std::move(queue_.front());
            queue_.clear();
            const bool replacedSince =
                newestOnly(cut) && std::any_of(carried_.begin(), carried_.end(),
                                               [&](const std::string& kept) { return sameType(kept, cut); });
            if (isCarriedOver(cut) && !replacedSince) {
                carried_.insert(carried_.begin(), std::move(cut));
            }
        } else {
            queue_.pop_front();
            if (!queue_.empty()) writeNext();
        }
        handOverWhenIdle();
    }

    asio::strand<asio::io_context::executor_type> strand_;
    tcp::socket socket_;
    Lost onLost_;
    Clock::time_point madeAt_{};
    std::deque<std::string> queue_;
    std::atomic<bool> dead_{false};
    // Set on the strand only.
    bool replaced_ = false;
    std::vector<std::string> carried_;
    size_t dropped_ = 0;
    // The link made again, once this one handed over to it; before that,
    // while a write is in flight or a predecessor still hands over, its heir.
    std::shared_ptr<Link> successor_;
    std::shared_ptr<Link> heir_;
    bool awaitsPredecessor_ = false;
    std::vector<std::string> heldBack_;
};

struct AppChannel::Made {
    std::shared_ptr<Link> link;  // connected, or (timedOut) not yet
    std::string error;           // why it is not connected
    // The window's listener did not answer in time (a crowd of connections
    // fills its backlog): it may later.
    bool timedOut = false;
};

AppChannel& AppChannel::instance() {
    static auto* channel = new AppChannel;
    return *channel;
}

asio::awaitable<AppChannel::Made> AppChannel::connect(int64_t port, std::string token) {
    if (port <= 0 || port > 65535) co_return Made{nullptr, "no such port: " + std::to_string(port)};
    auto link = std::make_shared<Link>(Runtime::instance().context(), [this](std::shared_ptr<Link> lost, std::string why) {
        spawnTask("app channel relink", relink(std::move(lost), std::move(why)));
    });
    const tcp::endpoint window(asio::ip::make_address_v4("127.0.0.1"), static_cast<uint16_t>(port));
    auto connecting = co_spawn(link->executor(), link->connectTo(window), asio::use_awaitable);
    if (const auto error = co_await std::move(connecting)) {
        if (error == asio::error::timed_out) co_return Made{std::move(link), error.message(), true};
        co_return Made{nullptr, error.message()};
    }
    // The auth packet is queued before the link is published, so it is the
    // first frame on the connection whatever other threads send meanwhile.
    link->enqueue(encodeFrame(PacketType::Auth, token));
    co_return Made{std::move(link), {}};
}

void AppChannel::startReader(const std::shared_ptr<Link>& link) {
    spawnTask(link->executor(), "app channel reader",
              Link::readLoop(link, [this](uint8_t type, const std::string& payload) { handlePacket(type, payload); }));
}

bool AppChannel::start(int64_t port, std::string token) {
    stop();
    auto made = runBlocking(connect(port, token));
    if (!made.link) return false;
    // Not answered yet: made as a link that ended is made again.
    if (made.timedOut) made.link->standIn();
    {
        std::lock_guard lock(mutex_);
        if (link_) link_->close();
        link_ = made.link;
        port_ = port;
        token_ = std::move(token);
        relinkPause_ = std::chrono::milliseconds(0);
    }
    if (made.timedOut) {
        spawnTask("app channel relink", relink(made.link, "the window's listener did not answer (" + made.error + ")"));
    } else {
        startReader(made.link);
    }
    return true;
}

std::chrono::milliseconds AppChannel::nextRelinkPause() {
    const auto pause = relinkPause_;
    relinkPause_ =
        std::min(std::max(2 * relinkPause_, Timeouts::current().appChannelRelinkPause), kLongestRelinkPause);
    return pause;
}

asio::awaitable<void> AppChannel::relink(std::shared_ptr<Link> lost, std::string why) {
    std::chrono::milliseconds pause;
    {
        std::lock_guard lock(mutex_);
        // A link that lasted is made again at once; one that lasted only a
        // moment waits longer each time, so a window that ends every link
        // is not asked again and again.
        if (Clock::now() - lost->madeAt() >= kSteadyLink) relinkPause_ = std::chrono::milliseconds(0);
        pause = nextRelinkPause();
    }
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        if (pause.count() > 0) {
            timer.expires_after(pause);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        int64_t port = 0;
        std::string token;
        {
            std::lock_guard lock(mutex_);
            if (link_ != lost) co_return;  // stopped or started anew meanwhile
            port = port_;
            token = token_;
        }
        auto made = co_await connect(port, token);
        bool published = false;
        if (made.timedOut) made.link.reset();  // no stand-in: the lost link stands in
        if (made.link) {
            made.link->awaitPredecessor();
            std::lock_guard lock(mutex_);
            if (link_ == lost) {
                link_ = made.link;
                published = true;
            }
        }
        if (published) {
            // The order needs no lock here: every send that found the lost
            // link queued there before the new one was published, and the
            // new one holds back what reaches it until the lost one handed
            // over (awaitPredecessor).
            lost->handOver(made.link);
            startReader(made.link);
            relinkLines().line("app channel: " + why + "; linked again");
            co_return;
        }
        if (made.link) {
            made.link->close();
            co_return;
        }
        // A listener whose backlog is full is tried again at once: the wait
        // was the connect's own. One that refused waits longer each time.
        pause = std::chrono::milliseconds(0);
        if (!made.timedOut) {
            std::lock_guard lock(mutex_);
            pause = nextRelinkPause();
        }
        relinkLines().line("app channel: " + why + "; linking again failed (" + made.error + "), next try in " +
                           std::to_string(pause.count()) + " ms");
    }
}

void AppChannel::stop() {
    std::shared_ptr<Link> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(link_);
    }
    if (old) old->close();
}

void AppChannel::moveTo(int64_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
}

asio::awaitable<bool> AppChannel::moveListenerOutside(int64_t first, int64_t count,
                                                      std::chrono::milliseconds patience) {
    const auto outside = [&] {
        std::lock_guard lock(mutex_);
        return port_ < first || port_ >= first + count;
    };
    bool linked = false;
    {
        std::lock_guard lock(mutex_);
        linked = link_ != nullptr;
    }
    if (!linked || outside()) co_return outside();
    send(PacketType::MoveOutside, std::to_string(first) + ":" + std::to_string(count));
    // The window tells the move through MoveComunicate, on a thread of its
    // own: looked for every few milliseconds, for the one wait that asks.
    const auto deadline = Clock::now() + patience;
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (!outside() && Clock::now() < deadline) {
        pause.expires_after(kListenerMoveLook);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return outside();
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
    std::string frame = encodeFrame(type, payload);
    // Queued under the lock, so a frame sent before a link is replaced
    // reaches the old link's strand before its hand-over does.
    std::lock_guard lock(mutex_);
    if (!link_ || !link_->usable()) return;
    link_->enqueue(std::move(frame));
}

void forgetRelinkLinesForTesting() {
    relinkLines().forget();
}

}  // namespace zantaro::core::channel
