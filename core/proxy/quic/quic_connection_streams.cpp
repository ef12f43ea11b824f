// The connection's streams: opening, reading with flow-control credit
// returned as the reader consumes, writing within a send budget, releasing.
#include "proxy/quic/quic_connection.h"

#include "proxy/quic/quic_connection_p.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

namespace zantaro::core::proxy {
namespace {

using namespace std::chrono;
using quic_detail::useTuple;

// Bytes a stream may hold for sending (unsent plus unacknowledged): twice the
// congestion window, so a single stream never leaves the window idle (an idle
// window would not grow), within bounds. The whole connection holds no more
// than twice its window either, as it sends no faster than one window a round
// trip: what many streams hand it beyond that would only wait in memory. Its
// floor is a stream's most, so a single stream is never held by it.
constexpr std::size_t kMinStreamSendBuffer = 256 * 1024;
constexpr std::size_t kMaxStreamSendBuffer = 4 * 1024 * 1024;
constexpr std::size_t kMinConnectionSendBudget = kMaxStreamSendBuffer;
constexpr std::size_t kMaxConnectionSendBudget = 16 * 1024 * 1024;
// What a stream may always hold, budget spent or not: streams whose bytes
// cannot leave (their reader stalls) never stop the others for good.
constexpr std::size_t kStreamSendFloor = BlockPool::kBlockSize;

}  // namespace

asio::awaitable<std::pair<int64_t, boost::system::error_code>> QuicConnection::openStream(milliseconds timeout) {
    auto self = shared_from_this();
    auto open = asio::co_spawn(strand_, self->openOnStrand(timeout), asio::use_awaitable);
    co_return co_await std::move(open);
}

asio::awaitable<std::pair<int64_t, boost::system::error_code>> QuicConnection::openOnStrand(milliseconds timeout) {
    auto self = shared_from_this();
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        if (dead_) co_return std::pair{int64_t{-1}, terminalError()};
        auto stream = std::make_unique<Stream>(&blocks_);
        int64_t id = -1;
        const int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, stream.get());
        if (rv == 0) {
            stream->id = id;
            streams_.emplace(id, std::move(stream));
            ++streamsInUse_;
            co_return std::pair{id, boost::system::error_code{}};
        }
        if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
            co_return std::pair{int64_t{-1}, make_error_code(ProxyErrc::quic_failure)};
        }
        if (steady_clock::now() >= deadline) {
            co_return std::pair{int64_t{-1}, make_error_code(ProxyErrc::stream_open_timeout)};
        }
        // The peer's MAX_STREAMS (or the connection's end) cancels the wait.
        OpenWaiter waiter(strand_);
        waiter.timer.expires_at(deadline);
        openWaiters_.push_back(&waiter);
        auto position = std::prev(openWaiters_.end());
        co_await waiter.timer.async_wait(useTuple);
        openWaiters_.erase(position);
    }
}

QuicConnection::Stream* QuicConnection::find(int64_t id) {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second.get();
}

// A stream its user still holds; nothing once it was released.
QuicConnection::Stream* QuicConnection::findInUse(int64_t id) {
    Stream* stream = find(id);
    return stream && !stream->released ? stream : nullptr;
}

std::optional<std::pair<boost::system::error_code, std::size_t>> QuicConnection::readReady(
    Stream& stream, asio::mutable_buffer buffer) {
    using Result = std::pair<boost::system::error_code, std::size_t>;
    if (!stream.readError && !stream.received.empty()) {
        if (buffer.size() == 0) return Result{};
        const std::size_t count = stream.received.copyOut(static_cast<unsigned char*>(buffer.data()), buffer.size());
        if (!dead_) {
            ngtcp2_conn_extend_max_stream_offset(conn_, stream.id, count);
            scheduleFlush();
        }
        return Result{{}, count};
    }
    if (stream.readError) return Result{stream.readError, 0};
    if (stream.finReceived) return Result{asio::error::eof, 0};
    return std::nullopt;
}

std::optional<std::pair<boost::system::error_code, std::size_t>> QuicConnection::readNow(int64_t id,
                                                                                         asio::mutable_buffer buffer) {
    Stream* stream = findInUse(id);
    if (!stream) return std::pair{make_error_code(ProxyErrc::closed_by_handler), std::size_t{0}};
    if (stream->reader) return std::nullopt;
    return readReady(*stream, buffer);
}

void QuicConnection::startRead(int64_t id, asio::mutable_buffer buffer, PendingCompletion completion) {
    Stream* stream = findInUse(id);
    if (!stream) {
        completion.complete(make_error_code(ProxyErrc::closed_by_handler), 0);
        return;
    }
    if (auto ready = readReady(*stream, buffer)) {
        completion.complete(ready->first, ready->second);
        return;
    }
    stream->reader = std::move(completion);
    stream->readBuffer = buffer;
    stream->readFilled = 0;
}

// Runs after a whole batch of packets was read, outside ngtcp2: every
// waiting read gets all the batch brought for it, and its reader goes on at
// once when it runs on this strand (no round through the executor). The
// list is walked in place: it grows only inside ngtcp2_conn_read_pkt, which
// nothing a resumed reader does can reach (it may write and flush; only the
// receive loop reads packets).
bool QuicConnection::deliverReceived() {
    if (deliveries_.empty()) return false;
    for (const int64_t id : deliveries_) deliver(id);
    deliveries_.clear();
    return true;
}

void QuicConnection::deliver(int64_t id) {
    Stream* stream = find(id);
    if (!stream) return;
    stream->deliveryScheduled = false;
    if (!stream->reader) return;
    // The reader may go on at once and touch the stream: completing is the last step.
    if (stream->readFilled > 0) {
        const std::size_t count = std::exchange(stream->readFilled, 0);
        stream->reader.dispatch({}, count);
    } else if (stream->readBuffer.size() == 0 && !stream->received.empty()) {
        stream->reader.dispatch({}, 0);
    } else if (stream->readError) {
        stream->reader.dispatch(stream->readError, 0);
    } else if (stream->finReceived && stream->received.empty()) {
        stream->reader.dispatch(asio::error::eof, 0);
    }
}

// Why a write to `stream` (nothing when released) cannot be taken at all.
boost::system::error_code QuicConnection::writeRefusal(const Stream* stream) {
    if (!stream) return make_error_code(ProxyErrc::closed_by_handler);
    if (stream->writeError) return stream->writeError;
    if (stream->finWanted) return asio::error::shut_down;
    return {};
}

void QuicConnection::startWrite(int64_t id, asio::const_buffer buffer, PendingCompletion completion) {
    Stream* stream = findInUse(id);
    if (auto refused = writeRefusal(stream)) {
        completion.complete(refused, 0);
        return;
    }
    stream->writer = std::move(completion);
    stream->writeRemaining = buffer;
    stream->writeDone = 0;
    acceptWriteData(*stream);
}

std::optional<std::pair<boost::system::error_code, std::size_t>> QuicConnection::writeNow(int64_t id,
                                                                                          asio::const_buffer buffer) {
    using Result = std::pair<boost::system::error_code, std::size_t>;
    Stream* stream = findInUse(id);
    if (auto refused = writeRefusal(stream)) return Result{refused, 0};
    // Only a write that fits whole and jumps no queue of waiting writers.
    if (stream->writer || sendRoom(*stream) < buffer.size()) return std::nullopt;
    takeForSending(*stream, buffer);
    releaseReservation(*stream);
    // The bytes leave now, not a turn later: a writer on the strand is never
    // inside ngtcp2 or a flush.
    flush();
    // Room kept and not used goes to those waiting for it.
    if (!waitingForRoom_.empty()) resumeWriters();
    return Result{{}, buffer.size()};
}

std::size_t QuicConnection::reserveNow(int64_t id, std::size_t wanted) {
    Stream* stream = findInUse(id);
    // A write that will be refused needs no room: it fails by itself.
    if (writeRefusal(stream)) return wanted;
    // Those already waiting for room get the budget's first; a stream's own
    // floor is nobody else's.
    return reserve(*stream, wanted, !waitingForRoom_.empty());
}

void QuicConnection::startReserve(int64_t id, std::size_t wanted, PendingCompletion completion) {
    Stream* stream = findInUse(id);
    if (auto refused = writeRefusal(stream)) {
        completion.complete(refused, 0);
        return;
    }
    if (const std::size_t granted = reserve(*stream, wanted, !waitingForRoom_.empty())) {
        completion.complete({}, granted);
        return;
    }
    stream->roomWaiter = std::move(completion);
    stream->roomWanted = wanted;
    waitingForRoom_.pushBack(*stream);
}

// Keeps room for the stream's next write: as much as it wants, when there
// is that much, else what there is, but no less than a block (smaller reads
// would cost more than they carry); nothing when there is less. With
// `floorOnly`, only the stream's floor counts, not the connection's budget.
std::size_t QuicConnection::reserve(Stream& stream, std::size_t wanted, bool floorOnly) {
    const std::size_t held = stream.sending.size() + stream.reserved;
    const std::size_t floorRoom = stream.reserved + (held < kStreamSendFloor ? kStreamSendFloor - held : 0);
    const std::size_t room = floorOnly ? floorRoom : sendRoom(stream);
    if (room < std::min(wanted, BlockPool::kBlockSize)) return 0;
    const std::size_t granted = std::min(wanted, room);
    totalSending_ = totalSending_ - stream.reserved + granted;
    stream.reserved = granted;
    return granted;
}

void QuicConnection::releaseReservation(Stream& stream) {
    totalSending_ -= stream.reserved;
    stream.reserved = 0;
}

void QuicConnection::acceptWriteData(Stream& stream) {
    if (!stream.writer) {
        if (!stream.roomWaiter) stopWaitingForRoom(stream);
        return;
    }
    const std::size_t take = std::min(sendRoom(stream), stream.writeRemaining.size());
    if (take > 0) {
        takeForSending(stream, asio::buffer(stream.writeRemaining.data(), take));
        stream.writeRemaining += take;
        stream.writeDone += take;
        // A turn later: this also runs inside ngtcp2 (acknowledged bytes
        // made room), where no packet may be written.
        scheduleFlush();
    }
    if (stream.writeRemaining.size() == 0) {
        stopWaitingForRoom(stream);
        releaseReservation(stream);
        stream.writer.complete({}, stream.writeDone);
    } else {
        waitingForRoom_.pushBack(stream);
    }
}

// What the stream may take now: the room kept for it, and beyond that its
// share of what neither it nor the connection holds yet.
std::size_t QuicConnection::sendRoom(const Stream& stream) const {
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    const std::size_t twoWindows = 2 * static_cast<std::size_t>(stat.cwnd);
    const std::size_t streamLimit = std::clamp(twoWindows, kMinStreamSendBuffer, kMaxStreamSendBuffer);
    const std::size_t budget = std::clamp(twoWindows, kMinConnectionSendBudget, kMaxConnectionSendBudget);
    const std::size_t held = stream.sending.size() + stream.reserved;
    const std::size_t room = held < streamLimit ? streamLimit - held : 0;
    const std::size_t shared = std::min(room, totalSending_ < budget ? budget - totalSending_ : 0);
    const std::size_t floor = held < kStreamSendFloor ? kStreamSendFloor - held : 0;
    return stream.reserved + std::max(shared, floor);
}

void QuicConnection::takeForSending(Stream& stream, asio::const_buffer bytes) {
    stream.sending.append(static_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Room kept for these bytes is counted already.
    const std::size_t kept = std::min(stream.reserved, bytes.size());
    stream.reserved -= kept;
    totalSending_ += bytes.size() - kept;
    enqueue(stream);
}

void QuicConnection::stopWaitingForRoom(Stream& stream) {
    waitingForRoom_.remove(stream);
}

// Acknowledged bytes make room: writers that waited for it go on, in turn.
// The first one waiting for room to be kept that cannot have it yet keeps
// its place in front, and the budget's room gathers for it: nobody behind it
// takes that, so it is never starved; those behind get only their floors.
void QuicConnection::resumeWriters() {
    bool budgetKept = false;
    for (std::size_t turns = waitingForRoom_.size(); turns > 0 && !waitingForRoom_.empty(); --turns) {
        Stream* stream = waitingForRoom_.front();
        if (stream->roomWaiter) {
            const std::size_t granted = reserve(*stream, stream->roomWanted, budgetKept);
            if (granted == 0) {
                // Every turn ends with the ring as it began, short of those
                // served: this one is in front again when the turns are over.
                budgetKept = true;
                waitingForRoom_.rotate();
                continue;
            }
            stopWaitingForRoom(*stream);
            stream->roomWaiter.complete({}, granted);
            continue;
        }
        if (budgetKept) {
            waitingForRoom_.rotate();
            continue;
        }
        stopWaitingForRoom(*stream);
        acceptWriteData(*stream);
    }
}

// Bytes QUIC will never send again (the sending side was reset or the
// connection ended) need not be kept, nor room for more.
void QuicConnection::dropSendData(Stream& stream) {
    totalSending_ -= stream.sending.size();
    stream.sending.clear();
    stream.handedToQuic = 0;
    releaseReservation(stream);
}

void QuicConnection::shutdownWrite(int64_t id) {
    asio::dispatch(strand_, [self = shared_from_this(), id] {
        Stream* stream = self->find(id);
        if (!stream || stream->finWanted || stream->writeError || self->dead_) return;
        stream->finWanted = true;
        // Room kept or waited for is of no use to a stream that writes no more.
        if (stream->roomWaiter) {
            self->stopWaitingForRoom(*stream);
            stream->roomWaiter.complete(asio::error::shut_down, 0);
        }
        self->releaseReservation(*stream);
        self->enqueue(*stream);
        self->scheduleFlush();
        if (!self->waitingForRoom_.empty()) self->resumeWriters();
    });
}

void QuicConnection::releaseStream(int64_t id, uint64_t code) {
    asio::dispatch(strand_, [self = shared_from_this(), id, code] {
        Stream* stream = self->find(id);
        if (!stream || stream->released) return;
        stream->released = true;
        --self->streamsInUse_;
        const auto closed = make_error_code(ProxyErrc::closed_by_handler);
        stream->reader.complete(closed, 0);
        stream->writer.complete(closed, 0);
        stream->roomWaiter.complete(closed, 0);
        self->stopWaitingForRoom(*stream);
        self->releaseReservation(*stream);
        if (!self->dead_ && !stream->transportClosed) {
            // A direction that ended cleanly keeps delivering; the rest is reset.
            const bool sendingDone = stream->finWanted && !stream->writeError;
            const bool receivingDone = stream->finReceived || stream->readError;
            if (!sendingDone) {
                ngtcp2_conn_shutdown_stream_write(self->conn_, id, code);
                self->dequeue(*stream);
                self->dropSendData(*stream);
            }
            if (!receivingDone) ngtcp2_conn_shutdown_stream_read(self->conn_, id, code);
            stream->received.clear();
            self->scheduleFlush();
        }
        self->forgetStreamIfDone(*stream);
        // What it held goes to those waiting for room.
        if (!self->waitingForRoom_.empty()) self->resumeWriters();
        self->maybeCloseIdle();
    });
}

void QuicConnection::forgetStreamIfDone(Stream& stream) {
    if (!stream.released || !(stream.transportClosed || dead_)) return;
    dequeue(stream);
    stopWaitingForRoom(stream);
    dropSendData(stream);
    streams_.erase(stream.id);
    if (!streams_.empty()) return;
    // Idle: the buffers that carried the streams' bytes go back.
    blocks_.releaseFree();
    if (closeWhenIdle_ && streamsInUse_ == 0 && !dead_) closeOnStrand(0, "");
}

void QuicConnection::enqueue(Stream& stream) {
    if (stream.blocked || !stream.hasSomethingToSend()) return;
    sendQueue_.pushBack(stream);
}

void QuicConnection::dequeue(Stream& stream) {
    sendQueue_.remove(stream);
}

void QuicConnection::unblockStreams() {
    if (blockedCount_ == 0) return;
    for (auto& [id, stream] : streams_) {
        if (!stream->blocked) continue;
        if (ngtcp2_conn_get_max_stream_data_left(conn_, id) > 0 && ngtcp2_conn_get_max_data_left(conn_) > 0) {
            stream->blocked = false;
            --blockedCount_;
            enqueue(*stream);
        }
    }
}

// --- ngtcp2 callbacks of the streams -------------------------------------------

int QuicConnection::onRecvStreamData(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                                     std::size_t size, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    ngtcp2_conn_extend_max_offset(conn, size);
    if (!stream || stream->released || stream->readError) {
        // Nobody will read these bytes; keep the window open regardless.
        ngtcp2_conn_extend_max_stream_offset(conn, id, size);
        return 0;
    }
    std::size_t direct = 0;
    if (stream->reader && stream->received.empty()) {
        direct = std::min(size, stream->readBuffer.size() - stream->readFilled);
    }
    if (direct > 0) {
        std::memcpy(static_cast<char*>(stream->readBuffer.data()) + stream->readFilled, data, direct);
        stream->readFilled += direct;
        ngtcp2_conn_extend_max_stream_offset(conn, id, direct);
    }
    if (size > direct) stream->received.append(data + direct, size - direct);
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream->finReceived = true;
    const bool waitingToHear = stream->readBuffer.size() == 0 && !stream->received.empty();
    if (stream->reader && !stream->deliveryScheduled &&
        (stream->readFilled > 0 || stream->finReceived || waitingToHear)) {
        // Delivered once the rest of this batch of packets is read.
        stream->deliveryScheduled = true;
        self->deliveries_.push_back(id);
    }
    return 0;
}

int QuicConnection::onAckedStreamData(ngtcp2_conn*, int64_t, uint64_t, uint64_t size, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream) return 0;
    const std::size_t count = std::min<std::size_t>(size, stream->handedToQuic);
    stream->sending.release(count);
    stream->handedToQuic -= count;
    self->totalSending_ -= count;
    self->resumeWriters();
    return 0;
}

int QuicConnection::onStreamClose(ngtcp2_conn*, uint32_t flags, int64_t, uint64_t code, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream) return 0;
    stream->transportClosed = true;
    const bool withCode = flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET;
    if (!stream->finReceived && !stream->readError) {
        stream->readError = withCode ? streamResetError(code) : boost::system::error_code(asio::error::eof);
    }
    if (stream->reader && stream->received.empty() && stream->readFilled == 0) {
        stream->reader.complete(stream->finReceived ? boost::system::error_code(asio::error::eof) : stream->readError,
                                0);
    }
    self->failWrites(*stream);
    if (stream->blocked) {
        stream->blocked = false;
        --self->blockedCount_;
    }
    // ngtcp2 forgets the stream now; ours goes once its user let it go, and
    // not from inside this callback.
    asio::post(self->strand_, [keep = self->shared_from_this(), id = stream->id] {
        if (auto* closed = keep->find(id)) keep->forgetStreamIfDone(*closed);
    });
    return 0;
}

int QuicConnection::onStreamReset(ngtcp2_conn*, int64_t, uint64_t, uint64_t code, void*, void* streamUser) {
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream) return 0;
    stream->readError = streamResetError(code);
    stream->received.clear();
    stream->readFilled = 0;
    stream->reader.complete(stream->readError, 0);
    return 0;
}

int QuicConnection::onExtendMaxStreams(ngtcp2_conn*, uint64_t, void* user) {
    auto* self = static_cast<QuicConnection*>(user);
    for (auto* waiter : self->openWaiters_) waiter->timer.cancel();
    return 0;
}

int QuicConnection::onExtendMaxStreamData(ngtcp2_conn*, int64_t, uint64_t, void* user, void* streamUser) {
    auto* self = static_cast<QuicConnection*>(user);
    auto* stream = static_cast<Stream*>(streamUser);
    if (!stream || !stream->blocked) return 0;
    stream->blocked = false;
    --self->blockedCount_;
    self->enqueue(*stream);
    return 0;
}

}  // namespace zantaro::core::proxy
