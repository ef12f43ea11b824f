// Many QUIC packets per system call on the server's UDP socket: received
// with UDP GRO (the kernel hands over a run of equal-sized datagrams at
// once) and sent with UDP GSO (one buffer cut into datagrams by the kernel).
#pragma once

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace zantaro::testbed {

class UdpBatchSocket {
public:
    // The largest run sent at once: what one UDP datagram may carry.
    static constexpr size_t MaxRunBytes = 65000;
    static constexpr size_t MaxRunSegments = 64;

    // Asks the kernel for coalesced receives; without it every datagram
    // comes alone, which is slower but the same.
    explicit UdpBatchSocket(boost::asio::ip::udp::socket& socket);

    // One datagram or a run of them from one sender. `segment` is the size of
    // each but the last (which may be shorter); it equals the byte count for
    // a datagram that came alone. No bytes and would_block when none waits.
    struct Received {
        size_t bytes = 0;
        size_t segment = 0;
        boost::system::error_code error;
    };
    Received receive(std::span<uint8_t> buffer, boost::asio::ip::udp::endpoint& from);

    // `packets` holds datagrams of `segment` bytes each, the last one maybe
    // shorter. A send the kernel cannot take now is dropped: QUIC resends.
    void send(std::span<const uint8_t> packets, size_t segment, const boost::asio::ip::udp::endpoint& to);

private:
    void sendEach(std::span<const uint8_t> packets, size_t segment, const boost::asio::ip::udp::endpoint& to);

    int fd_;
    bool gso_ = true;
};

}  // namespace zantaro::testbed
