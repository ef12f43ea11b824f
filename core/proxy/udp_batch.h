// Many QUIC packets per system call on a connected UDP socket: sent as one
// buffer that the kernel cuts into datagrams (UDP GSO) and received as runs
// of equal-sized datagrams that the kernel hands over at once (UDP GRO).
// Where the kernel or the path cannot, every datagram goes alone, as before.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace zantaro::core::proxy {

class UdpBatch {
public:
    // The most one run may hold: what one UDP datagram may carry, and the
    // kernel's limit on datagrams per send.
    static constexpr std::size_t kMaxRunBytes = 65000;
    static constexpr std::size_t kMaxRunSegments = 64;

    UdpBatch() = default;
    // Asks the kernel for coalesced receives on `fd`.
    explicit UdpBatch(int fd);

    // One datagram, or a run of them: each `segment` bytes but the last,
    // which may be shorter. would_block when nothing waits.
    struct Received {
        std::size_t bytes = 0;
        std::size_t segment = 0;
        boost::system::error_code error;
    };
    Received receive(boost::asio::mutable_buffer buffer) const;

    // Sends `packets`, datagrams of `segment` bytes each but the last. The
    // bytes taken (whole datagrams, from the front) and, when the kernel's
    // queue is full, would_block for the rest. Other errors lose datagrams
    // as the network may: QUIC's recovery sends their contents again.
    struct Sent {
        std::size_t bytes = 0;
        boost::system::error_code error;
    };
    Sent send(boost::asio::const_buffer packets, std::size_t segment);

private:
    Sent sendEach(boost::asio::const_buffer packets, std::size_t segment) const;

    int fd_ = -1;
    bool segmentation_ = true;
};

// QUIC packets written back to back into one buffer and sent in runs of
// equal-sized datagrams. Packets the kernel cannot take yet are held, in
// order, until resume().
class PacketRuns {
public:
    explicit PacketRuns(UdpBatch& udp) : udp_(udp), buffer_(UdpBatch::kMaxRunBytes) {}

    // Where the next packet goes; `room()` bytes are free there.
    unsigned char* next() { return buffer_.data() + used_; }
    std::size_t room() const { return buffer_.size() - used_; }
    // The packet written at next() took `size` bytes; later packets take at
    // most `maxPacket`. False once packets are held: stop writing until resume().
    bool add(std::size_t size, std::size_t maxPacket);
    // Sends the run being built. False when packets are held.
    bool finish();
    bool holding() const { return !held_.empty(); }
    // Sends what was held; true once nothing is.
    bool resume();

private:
    void hold(const unsigned char* data, std::size_t size, std::size_t segment);

    UdpBatch& udp_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
    std::size_t segment_ = 0;
    std::size_t count_ = 0;
    // Bytes the kernel refused, and their runs (size, segment) in order.
    std::vector<unsigned char> held_;
    std::vector<std::pair<std::size_t, std::size_t>> heldRuns_;
};

}  // namespace zantaro::core::proxy
