/*
 * Holds the bytes behind one QUIC stream and turns the connection's ngtcp2 events into wake-ups
 * for the session's coroutines. Outgoing bytes live in StreamSendBuffer, which tracks end_
 * (appended), sent_ (handed to ngtcp2), acked_ (highest acknowledged end) and base_ (first byte
 * still held). writeAll appends and calls queueSend, and the connection later pulls the data
 * through wantsToSend, collect and sent. Acknowledgements free chunks and wake writers. Incoming
 * bytes are added by onData and copied out by readSome, and each copy hands credit back to the
 * connection. An error, once set, stays.
 */
#include "testbed/upstream/quic_stream.h"

#include "testbed/upstream/quic_connection.h"

#include <algorithm>
#include <cstring>

namespace zantaro::testbed {

namespace asio = boost::asio;

// Fills the last chunk and adds another whenever every chunk is full, taking a spare one first.
// With base_ 0 and end_ 65000 in one chunk, appending 1000 bytes copies 536 into that chunk, then
// adds a chunk and copies 464 to its start.
void StreamSendBuffer::append(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        size_t used = static_cast<size_t>(end_ - base_);
        // Also true with no chunks (0 == 0). A new chunk is left uninitialised because it is
        // written before it is read.
        if (used == chunks_.size() * ChunkSize) {
            if (spare_.empty()) {
                chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(ChunkSize));
            } else {
                chunks_.push_back(std::move(spare_.back()));
                spare_.pop_back();
            }
        }
        size_t offsetInLast = used - (chunks_.size() - 1) * ChunkSize;
        size_t count = std::min(ChunkSize - offsetInLast, bytes.size());
        std::memcpy(chunks_.back().get() + offsetInLast, bytes.data(), count);
        end_ += count;
        bytes = bytes.subspan(count);
    }
}

// Gives one vector per chunk piece from sent_ to end_. With base_ 0, sent_ 60000 and end_ 70000 it
// yields 5536 bytes at offset 60000 of the first chunk and 4464 at the start of the second. The
// pointers stay valid until those chunks are acknowledged.
size_t StreamSendBuffer::unsentVectors(ngtcp2_vec* out, size_t max) const {
    size_t count = 0;
    uint64_t position = sent_;
    while (position < end_ && count < max) {
        size_t index = static_cast<size_t>((position - base_) / ChunkSize);
        size_t within = static_cast<size_t>((position - base_) % ChunkSize);
        size_t length = static_cast<size_t>(std::min<uint64_t>(ChunkSize - within, end_ - position));
        out[count++] = ngtcp2_vec{chunks_[index].get() + within, length};
        position += length;
    }
    return count;
}

void StreamSendBuffer::acknowledge(uint64_t offset, uint64_t length) {
    // acked_ only grows; it keeps the largest acknowledged end seen so far.
    acked_ = std::max(acked_, offset + length);
    // A chunk goes only when all 64 KiB of it lie below both acked_ and sent_, so a partly
    // acknowledged front chunk stays. Up to SpareChunks are kept for reuse and the rest are freed.
    while (!chunks_.empty() && base_ + ChunkSize <= acked_ && base_ + ChunkSize <= sent_) {
        if (spare_.size() < SpareChunks) spare_.push_back(std::move(chunks_.front()));
        chunks_.pop_front();
        base_ += ChunkSize;
    }
}

QuicStreamIo::QuicStreamIo(std::weak_ptr<QuicConnection> connection, int64_t id, const asio::any_io_executor& executor)
    : connection_(std::move(connection)), id_(id), readable_(executor), writable_(executor) {}

asio::awaitable<std::pair<boost::system::error_code, size_t>> QuicStreamIo::readSome(std::span<uint8_t> buffer) {
    for (;;) {
        // An error comes before any buffered bytes, so after a reset, unread data is not
        // delivered.
        if (readError_) co_return std::pair{readError_, size_t{0}};
        if (inboundStart_ < inbound_.size()) {
            size_t count = std::min(buffer.size(), inbound_.size() - inboundStart_);
            std::memcpy(buffer.data(), inbound_.data() + inboundStart_, count);
            inboundStart_ += count;
            // Once everything has been read the vector is emptied, so it does not grow without
            // bound; a partial read only advances inboundStart_.
            if (inboundStart_ == inbound_.size()) {
                inbound_.clear();
                inboundStart_ = 0;
            }
            // Credit goes back only for the bytes the session actually took, so a slow reader
            // keeps the client's window for this stream closed.
            if (auto connection = connection_.lock()) connection->returnCredit(id_, count);
            co_return std::pair{boost::system::error_code{}, count};
        }
        // End of stream is reported only after every buffered byte has been read.
        if (finReceived_) co_return std::pair{boost::system::error_code(asio::error::eof), size_t{0}};
        // Woken by onData, onPeerReset, reset, close and onClosed; the loop then checks the state
        // again.
        co_await readable_.wait();
    }
}

asio::awaitable<boost::system::error_code> QuicStreamIo::writeAll(std::span<const uint8_t> bytes) {
    for (;;) {
        if (writeError_) co_return writeError_;
        if (finQueued_) co_return boost::system::error_code(asio::error::shut_down);
        // Only the amount already buffered is checked, so a write may pass the limit: with 4 MiB
        // minus 1 byte unacknowledged, a 64 KiB write is still appended in full.
        if (outbound_.unacknowledged() < UnacknowledgedLimit) break;
        co_await writable_.wait();
    }
    auto connection = connection_.lock();
    // If the connection is gone the bytes are not appended.
    if (!connection) co_return boost::system::error_code(asio::error::connection_aborted);
    outbound_.append(bytes);
    connection->queueSend(id_);
    co_return boost::system::error_code{};
}

void QuicStreamIo::shutdownWrite() {
    // After a FIN, an error or closure there is nothing left to finish.
    if (finQueued_ || writeError_ || closed_) return;
    finQueued_ = true;
    if (auto connection = connection_.lock()) connection->queueSend(id_);
}

void QuicStreamIo::reset(uint64_t code) {
    if (closed_) return;
    // Both directions fail unless they have already failed, and waiting coroutines are woken
    // before the connection sends the reset.
    if (!readError_) readError_ = asio::error::operation_aborted;
    if (!writeError_) writeError_ = asio::error::operation_aborted;
    readable_.notifyAll();
    writable_.notifyAll();
    if (auto connection = connection_.lock()) connection->resetStream(id_, code);
}

void QuicStreamIo::closeConnection(uint64_t code, const std::string& reason) {
    if (auto connection = connection_.lock()) connection->closeWithApplicationError(code, reason);
}

void QuicStreamIo::close() {
    if (closed_) return;
    shutdownWrite();
    // The write side gets a FIN. A read side that is still open is stopped with code 0, so the
    // peer stops sending what nobody will read.
    if (!finReceived_ && !readError_) {
        readError_ = asio::error::operation_aborted;
        readable_.notifyAll();
        if (auto connection = connection_.lock()) connection->stopReading(id_, 0);
    }
}

void QuicStreamIo::onData(std::span<const uint8_t> data, bool fin) {
    inbound_.insert(inbound_.end(), data.begin(), data.end());
    if (fin) finReceived_ = true;
    readable_.notifyAll();
}

void QuicStreamIo::onPeerReset() {
    if (!readError_) readError_ = asio::error::connection_reset;
    readable_.notifyAll();
}

void QuicStreamIo::onWriteShut() {
    // Set when the peer stops our sending; writers waiting for room are woken and see the error.
    if (!writeError_) writeError_ = asio::error::broken_pipe;
    writable_.notifyAll();
}

void QuicStreamIo::onAcked(uint64_t offset, uint64_t length) {
    outbound_.acknowledge(offset, length);
    // Waking writers lets writeAll check the unacknowledged limit again.
    writable_.notifyAll();
}

void QuicStreamIo::onClosed() {
    closed_ = true;
    // A stream that already got its FIN gets no read error, so its buffered bytes and the end of
    // stream can still be read.
    if (!readError_ && !finReceived_) readError_ = asio::error::connection_aborted;
    if (!writeError_) writeError_ = asio::error::connection_aborted;
    readable_.notifyAll();
    writable_.notifyAll();
}

bool QuicStreamIo::wantsToSend() const {
    return !closed_ && !writeError_ && (outbound_.unsentBytes() > 0 || (finQueued_ && !finSent_));
}

size_t QuicStreamIo::collect(ngtcp2_vec* vectors, size_t max, bool& fin) const {
    size_t count = outbound_.unsentVectors(vectors, max);
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += vectors[i].len;
    // The FIN goes along only when the vectors cover every unsent byte; if `max` cuts the data
    // short, a later call carries it.
    fin = finQueued_ && !finSent_ && total == outbound_.unsentBytes();
    return count;
}

void QuicStreamIo::sent(int64_t length, bool finOffered) {
    // A negative length means ngtcp2 took none of this stream's data, so nothing is marked.
    if (length < 0) return;
    outbound_.markSent(static_cast<uint64_t>(length));
    // If ngtcp2 took only part of the offered data, the FIN stays pending.
    if (finOffered && outbound_.unsentBytes() == 0) finSent_ = true;
}

}  // namespace zantaro::testbed
