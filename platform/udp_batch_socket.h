// Many datagrams per system call on a UDP socket, for both ends of the QUIC
// road: sent as one buffer that the kernel cuts into datagrams (UDP GSO) and
// received as runs of equal-sized datagrams that the kernel hands over at
// once (UDP GRO). Where the kernel or the path cannot, every datagram goes
// alone, as before. The socket may be connected (no peer given) or not (the
// peer given with each call).
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

namespace zantaro::net {

class UdpBatchSocket {
public:
    // The most one run may hold: what one UDP datagram may carry, and the
    // kernel's limit on datagrams per send.
    static constexpr std::size_t kMaxRunBytes = 65000;
    static constexpr std::size_t kMaxRunSegments = 64;

    UdpBatchSocket() = default;
    // Asks the kernel for coalesced receives on `fd`, a non-blocking socket.
    explicit UdpBatchSocket(int fd);

    // One datagram, or a run of them from one sender: each `segment` bytes but
    // the last, which may be shorter. `from`, when given, gets the sender.
    // would_block when nothing waits.
    struct Received {
        std::size_t bytes = 0;
        std::size_t segment = 0;
        boost::system::error_code error;
    };
    Received receive(boost::asio::mutable_buffer buffer, boost::asio::ip::udp::endpoint* from = nullptr) const;

    // Sends `packets`, datagrams of `segment` bytes each but the last, to `to`
    // (or the connected peer). The bytes taken (whole datagrams, from the
    // front) and, when the kernel's queue is full, would_block for the rest.
    // Other errors lose datagrams as the network may: QUIC's recovery sends
    // their contents again.
    struct Sent {
        std::size_t bytes = 0;
        boost::system::error_code error;
    };
    Sent send(boost::asio::const_buffer packets, std::size_t segment,
              const boost::asio::ip::udp::endpoint* to = nullptr);

private:
    Sent sendEach(boost::asio::const_buffer packets, std::size_t segment,
                  const boost::asio::ip::udp::endpoint* to) const;

    int fd_ = -1;
    bool segmentation_ = true;
};

}  // namespace zantaro::net
