// QUIC packets gathered into runs of equal-sized datagrams for the QUIC
// client's socket, each run sent in one system call.
#pragma once

#include "proxy/scratch_buffer.h"
#include "udp_batch_socket.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace zantaro::core::proxy {

// The QUIC client's connected UDP socket.
using UdpBatch = net::UdpBatchSocket;

// QUIC packets written back to back into one buffer and sent in runs of
// equal-sized datagrams. Packets the kernel cannot take yet are held, in
// order, until resume(). The buffer is the thread's, lent from the first
// next() of a pass of writing until its finish(): a connection that is not
// writing holds none.
class PacketRuns {
public:
    explicit PacketRuns(UdpBatch& udp) : udp_(udp) {}

    // Where the next packet goes; `room()` bytes are free there.
    unsigned char* next() {
        if (!buffer_) buffer_ = ScratchBuffer::lend(ScratchBuffer::Kind::Send, UdpBatch::kMaxRunBytes);
        return buffer_.data() + used_;
    }
    std::size_t room() const { return UdpBatch::kMaxRunBytes - used_; }
    // The packet written at next() took `size` bytes; later packets take at
    // most `maxPacket`. False once packets are held: stop writing until resume().
    bool add(std::size_t size, std::size_t maxPacket);
    // Sends the run being built and ends the pass. False when packets are held.
    bool finish();
    bool holding() const { return !held_.empty(); }
    // Sends what was held; true once nothing is.
    bool resume();

private:
    // Sends the run being built; the pass goes on.
    bool sendRun();
    void hold(const unsigned char* data, std::size_t size, std::size_t segment);

    UdpBatch& udp_;
    ScratchBuffer buffer_;
    std::size_t used_ = 0;
    std::size_t segment_ = 0;
    std::size_t count_ = 0;
    // Bytes the kernel refused, and their runs (size, segment) in order.
    std::vector<unsigned char> held_;
    std::vector<std::pair<std::size_t, std::size_t>> heldRuns_;
};

}  // namespace zantaro::core::proxy
