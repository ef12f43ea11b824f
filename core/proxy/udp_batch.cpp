#include "proxy/udp_batch.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace zantaro::core::proxy {
namespace {

boost::system::error_code lastError() {
    return boost::system::error_code(errno, boost::system::system_category());
}

bool queueFull() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

UdpBatch::UdpBatch(int fd) : fd_(fd) {
    int on = 1;
    ::setsockopt(fd_, IPPROTO_UDP, UDP_GRO, &on, sizeof on);
}

UdpBatch::Received UdpBatch::receive(boost::asio::mutable_buffer buffer) const {
    iovec vector{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t count;
    do {
        count = ::recvmsg(fd_, &message, 0);
    } while (count < 0 && errno == EINTR);
    Received received;
    if (count < 0) {
        received.error = lastError();
        return received;
    }
    received.bytes = static_cast<std::size_t>(count);
    received.segment = received.bytes;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_UDP || header->cmsg_type != UDP_GRO) continue;
        int segment = 0;
        std::memcpy(&segment, CMSG_DATA(header), sizeof segment);
        if (segment > 0) received.segment = static_cast<std::size_t>(segment);
    }
    return received;
}

UdpBatch::Sent UdpBatch::send(boost::asio::const_buffer packets, std::size_t segment) {
    if (!segmentation_ || packets.size() <= segment) return sendEach(packets, segment);
    iovec vector{const_cast<void*>(packets.data()), packets.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    auto* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    const auto size = static_cast<uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &size, sizeof size);
    ssize_t count;
    do {
        count = ::sendmsg(fd_, &message, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && queueFull()) return Sent{0, lastError()};
    if (count < 0 && (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOPROTOOPT)) {
        // This path cannot cut datagrams: one send per datagram from now on.
        segmentation_ = false;
        return sendEach(packets, segment);
    }
    // Another error loses these datagrams; QUIC's recovery sends them again.
    return Sent{packets.size(), {}};
}

UdpBatch::Sent UdpBatch::sendEach(boost::asio::const_buffer packets, std::size_t segment) const {
    const auto* data = static_cast<const unsigned char*>(packets.data());
    Sent sent;
    while (sent.bytes < packets.size()) {
        const std::size_t size = std::min(segment, packets.size() - sent.bytes);
        ssize_t count;
        do {
            count = ::send(fd_, data + sent.bytes, size, 0);
        } while (count < 0 && errno == EINTR);
        if (count < 0 && queueFull()) {
            sent.error = lastError();
            return sent;
        }
        // Another error loses this datagram; QUIC's recovery sends it again.
        sent.bytes += size;
    }
    return sent;
}

bool PacketRuns::add(std::size_t size, std::size_t maxPacket) {
    unsigned char* packet = buffer_.data() + used_;
    if (segment_ != 0 && size > segment_) {
        // Only the last datagram of a run may be shorter: this one opens the next run.
        if (!finish()) {
            hold(packet, size, size);
            return false;
        }
        std::memmove(buffer_.data(), packet, size);
    }
    if (segment_ == 0) segment_ = size;
    used_ += size;
    ++count_;
    if (size < segment_ || count_ == UdpBatch::kMaxRunSegments || used_ + maxPacket > buffer_.size()) {
        return finish();
    }
    return true;
}

bool PacketRuns::finish() {
    if (used_ > 0) {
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
    return !holding();
}

void PacketRuns::hold(const unsigned char* data, std::size_t size, std::size_t segment) {
    held_.insert(held_.end(), data, data + size);
    heldRuns_.emplace_back(size, segment);
}

}  // namespace zantaro::core::proxy
