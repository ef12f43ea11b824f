/*
 * Moves runs of datagrams with one system call by using the native descriptor of a Boost.Asio UDP
 * socket directly. receive calls recvmsg and reads the GRO segment size from the control message.
 * send attaches a UDP_SEGMENT control message so the kernel cuts the buffer into datagrams, and
 * sendEach issues one sendto per segment instead. gso_ is state kept across calls: once the kernel
 * refuses segmentation, every later send goes through sendEach.
 */
#include "testbed/upstream/udp_batch.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef UDP_SEGMENT
// Used only when the system headers do not define these option names.
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::udp;

// Only the descriptor is kept: the Asio socket still owns it and must outlive this object. The
// setsockopt result is ignored, so without GRO each receive simply returns one datagram.
UdpBatchSocket::UdpBatchSocket(udp::socket& socket) : fd_(socket.native_handle()) {
    int on = 1;
    ::setsockopt(fd_, IPPROTO_UDP, UDP_GRO, &on, sizeof on);
}

UdpBatchSocket::Received UdpBatchSocket::receive(std::span<uint8_t> buffer, udp::endpoint& from) {
    iovec vector{buffer.data(), buffer.size()};
    // Room for exactly one int-sized control message, which is where the GRO segment size arrives.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_name = from.data();
    // The kernel may write up to the endpoint's full storage; the resize below trims it to the
    // address length it actually wrote.
    message.msg_namelen = static_cast<socklen_t>(from.capacity());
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
        received.error = boost::system::error_code(errno, boost::system::system_category());
        return received;
    }
    from.resize(message.msg_namelen);
    received.bytes = static_cast<size_t>(count);
    // With no GRO message the datagram counts as one segment of its full size, so 1200 bytes gives
    // segment 1200.
    received.segment = received.bytes;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_UDP && header->cmsg_type == UDP_GRO) {
            int segment = 0;
            std::memcpy(&segment, CMSG_DATA(header), sizeof segment);
            if (segment > 0) received.segment = static_cast<size_t>(segment);
        }
    }
    return received;
}

void UdpBatchSocket::send(std::span<const uint8_t> packets, size_t segment, const udp::endpoint& to) {
    if (packets.empty()) return;
    // A buffer no longer than one segment is a single datagram; 1200 bytes with segment 1200 goes
    // straight to sendEach.
    if (!gso_ || packets.size() <= segment) {
        sendEach(packets, segment, to);
        return;
    }
    iovec vector{const_cast<uint8_t*>(packets.data()), packets.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(to.data());
    message.msg_namelen = static_cast<socklen_t>(to.size());
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    auto* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    // The kernel reads the segment size from a 16-bit value.
    const auto size = static_cast<uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &size, sizeof size);
    ssize_t count;
    do {
        count = ::sendmsg(fd_, &message, 0);
    } while (count < 0 && errno == EINTR);
    // Only these errors clear gso_; any other failure, such as EAGAIN, drops the run without a
    // retry.
    if (count < 0 && (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOPROTOOPT)) {
        // No segmentation on this path: one datagram per packet from now on.
        gso_ = false;
        sendEach(packets, segment, to);
    }
}

void UdpBatchSocket::sendEach(std::span<const uint8_t> packets, size_t segment, const udp::endpoint& to) {
    // Steps through the buffer one segment at a time: 3000 bytes with segment 1200 send 1200,
    // 1200, then 600. A failure other than EINTR drops that datagram and moves on.
    for (size_t offset = 0; offset < packets.size(); offset += segment) {
        const size_t size = std::min(segment, packets.size() - offset);
        ssize_t count;
        do {
            count = ::sendto(fd_, packets.data() + offset, size, 0, to.data(), static_cast<socklen_t>(to.size()));
        } while (count < 0 && errno == EINTR);
    }
}

}  // namespace zantaro::testbed
