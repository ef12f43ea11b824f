/*
 * Packs datagrams, written one after another into a buffer, into runs of equal-sized segments, and
 * sends each run with one udp_.send call given its segment size; a shorter datagram ends its run.
 * Bytes a send does not take are held with their run's segment size, and later runs wait behind
 * them until resume sends them in order.
 */
#include "proxy/udp_batch.h"

#include <cstring>

namespace zantaro::core::proxy {

bool PacketRuns::add(std::size_t size, std::size_t maxPacket) {
    unsigned char* packet = buffer_.data() + used_;
    // A larger datagram cannot join the run, so the run goes first. On success used_ is zero, and
    // the datagram, written at the old end, moves to the buffer's start.
    if (segment_ != 0 && size > segment_) {
        // Only the last datagram of a run may be shorter: this one opens the next run.
        if (!sendRun()) {
            hold(packet, size, size);
            return false;
        }
        std::memmove(buffer_.data(), packet, size);
    }
    if (segment_ == 0) segment_ = size;
    used_ += size;
    ++count_;
    if (size < segment_ || count_ == UdpBatch::kMaxRunSegments || used_ + maxPacket > UdpBatch::kMaxRunBytes) {
        return sendRun();
    }
    return true;
}

bool PacketRuns::finish() {
    const bool sent = sendRun();
    buffer_.giveBack();
    return sent;
}

bool PacketRuns::sendRun() {
    if (used_ > 0) {
        // While anything is held, a new run is held behind it too, so datagrams never leave out of
        // order.
        if (holding()) {
            hold(buffer_.data(), used_, segment_);
        } else {
            const auto sent = udp_.send(boost::asio::buffer(buffer_.data(), used_), segment_);
            if (sent.bytes < used_) hold(buffer_.data() + sent.bytes, used_ - sent.bytes, segment_);
        }
    }
    used_ = 0;
    segment_ = 0;
    count_ = 0;
    return !holding();
}

bool PacketRuns::resume() {
    std::size_t offset = 0;
    std::size_t index = 0;
    while (index < heldRuns_.size()) {
        auto& [size, segment] = heldRuns_[index];
        const auto sent = udp_.send(boost::asio::buffer(held_.data() + offset, size), segment);
        offset += sent.bytes;
        if (sent.bytes < size) {
            size -= sent.bytes;
            break;
        }
        ++index;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
    heldRuns_.erase(heldRuns_.begin(), heldRuns_.begin() + static_cast<std::ptrdiff_t>(index));
    if (!holding()) {
        // Held bytes were a burst's: the room they took goes back.
        held_.shrink_to_fit();
        heldRuns_.shrink_to_fit();
    }
    return !holding();
}

void PacketRuns::hold(const unsigned char* data, std::size_t size, std::size_t segment) {
    held_.insert(held_.end(), data, data + size);
    heldRuns_.emplace_back(size, segment);
}

}  // namespace zantaro::core::proxy
