/*
 * Wraps a UDP socket descriptor to receive coalesced datagrams with UDP_GRO and to send a buffer
 * of equal-size datagrams in one sendmsg with UDP_SEGMENT, falling back to one sendto per
 * datagram. The constructor asks for GRO, and receive reads the segment size the kernel reports in
 * a control message. send segments while segmentation_ holds and clears it on errors that say this
 * path cannot cut datagrams, after which sendEach serves every call. Both sends report the bytes
 * consumed and stop early only when the send queue is full.
 */
#include "udp_batch_socket.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef UDP_SEGMENT
// The Linux option numbers, given here for system headers that do not define them.
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace zantaro::net {
namespace {

using boost::asio::ip::udp;

boost::system::error_code lastError() {
    return boost::system::error_code(errno, boost::system::system_category());
}

// EAGAIN and EWOULDBLOCK may or may not be the same value, so both are checked.
bool queueFull() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// The peer of one message; none on a connected socket.
void address(msghdr& message, const udp::endpoint* to) {
    if (!to) return;
    // sendmsg only reads the peer address; the cast just fits msghdr's non-const field.
    message.msg_name = const_cast<sockaddr*>(to->data());
    message.msg_namelen = static_cast<socklen_t>(to->size());
}

}  // namespace

UdpBatchSocket::UdpBatchSocket(int fd) : fd_(fd) {
    int on = 1;
    ::setsockopt(fd_, IPPROTO_UDP, UDP_GRO, &on, sizeof on);
}

UdpBatchSocket::Received UdpBatchSocket::receive(boost::asio::mutable_buffer buffer, udp::endpoint* from) const {
    iovec vector{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    if (from) {
        message.msg_name = from->data();
        // The full capacity is offered and cut back below to the length the kernel wrote.
        message.msg_namelen = static_cast<socklen_t>(from->capacity());
    }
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
    if (from) from->resize(message.msg_namelen);
    received.bytes = static_cast<std::size_t>(count);
    // Without a GRO message the read is one datagram; with one, bytes holds several datagrams of
    // segment size, the last perhaps shorter, as 3000 bytes at 1200 are 1200, 1200 and 600.
    received.segment = received.bytes;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_UDP || header->cmsg_type != UDP_GRO) continue;
        int segment = 0;
        std::memcpy(&segment, CMSG_DATA(header), sizeof segment);
        if (segment > 0) received.segment = static_cast<std::size_t>(segment);
    }
    return received;
}

UdpBatchSocket::Sent UdpBatchSocket::send(boost::asio::const_buffer packets, std::size_t segment,
                                          const udp::endpoint* to) {
    // A buffer no bigger than one segment is a single datagram, with nothing to cut.
    if (!segmentation_ || packets.size() <= segment) return sendEach(packets, segment, to);
    iovec vector{const_cast<void*>(packets.data()), packets.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    address(message, to);
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    auto* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    // The kernel reads the segment size of UDP_SEGMENT as a 16-bit value.
    const auto size = static_cast<uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &size, sizeof size);
    ssize_t count;
    do {
        count = ::sendmsg(fd_, &message, 0);
    } while (count < 0 && errno == EINTR);
    // On a full queue nothing was sent, and 0 bytes tells the caller to offer the whole buffer
    // again.
    if (count < 0 && queueFull()) return Sent{0, lastError()};
    if (count < 0 && (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOPROTOOPT)) {
        // This path cannot cut datagrams: one send per datagram from now on.
        segmentation_ = false;
        return sendEach(packets, segment, to);
    }
    // Another error loses these datagrams; QUIC's recovery sends them again.
    return Sent{packets.size(), {}};
}

UdpBatchSocket::Sent UdpBatchSocket::sendEach(boost::asio::const_buffer packets, std::size_t segment,
                                              const udp::endpoint* to) const {
    const auto* data = static_cast<const unsigned char*>(packets.data());
    const sockaddr* peer = to ? to->data() : nullptr;
    const auto peerSize = static_cast<socklen_t>(to ? to->size() : 0);
    Sent sent;
    while (sent.bytes < packets.size()) {
        // The last datagram may be shorter: 2500 bytes at 1200 go as 1200, 1200 and 100.
        const std::size_t size = std::min(segment, packets.size() - sent.bytes);
        ssize_t count;
        do {
            count = ::sendto(fd_, data + sent.bytes, size, 0, peer, peerSize);
        } while (count < 0 && errno == EINTR);
        // Returns with bytes counting the datagrams already sent, so the caller resumes from the
        // first one not sent.
        if (count < 0 && queueFull()) {
            sent.error = lastError();
            return sent;
        }
        // Another error loses this datagram; QUIC's recovery sends it again.
        sent.bytes += size;
    }
    return sent;
}

}  // namespace zantaro::net
