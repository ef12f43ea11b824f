// One SOCKS5 UDP association: the client's datagrams to one destination go
// upstream as frames on a tunnel of the association's own, and the frames
// that come back go to the client as reply datagrams. Two readers (the
// client's UDP socket, the tunnel) feed one queue; one dispatcher empties it.
#pragma once

#include "proxy/wire/credentials.h"
#include "proxy/wire/socks5_address.h"
#include "proxy/tcp_stream.h"
#include "proxy/tunnel_list.h"
#include "proxy/upstream.h"
#include "utils/buffer_pool.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core::proxy {

// One datagram in the queue: from the client (source set; the destination
// too on the first one, which fixes the association's flow) or from the
// upstream (neither set). `Data` holds the bytes as they go out: a frame for
// the tunnel or a reply datagram for the client.
struct Datagram {
    std::optional<asio::ip::udp::endpoint> SrcAddr;
    std::optional<address> DstAddr;
    std::string Data;
};

// Whose datagrams an association takes: those from `from` (the host of the
// TCP connection that asked, and the port UDP ASSOCIATE named, or 0 until the
// first datagram fixes it) and, when that connection comes from a socket of
// this machine, only from a socket of the same account.
struct UdpClient {
    asio::ip::udp::endpoint from;
    std::optional<uid_t> account;
};

class UdpAssociation : public std::enable_shared_from_this<UdpAssociation> {
public:
    static constexpr std::size_t kQueueSize = 32;
    // Buffers up to this size are kept for the next datagram.
    static constexpr std::size_t kSpareBufferCapacity = 4096;

    // Everything runs on `strand`, where `socket` and `client` live. Only
    // datagrams of `expected` are taken; every other one is dropped without
    // a reply and counted in the association's closing line. The TCP
    // connection is listed in `tunnels`, the engine's, which outlives the
    // association: closing them all ends the association.
    UdpAssociation(asio::any_io_executor strand, asio::ip::udp::socket socket, std::shared_ptr<TcpStream> client,
                   UdpClient expected, std::shared_ptr<Upstream> upstream, ProxyContext ctx, TunnelList& tunnels);

    // Until the association ends: a malformed datagram, no client datagram
    // within the idle time, the tunnel failing, a failed send, or the TCP
    // connection ending. Everything it holds is closed when it returns.
    asio::awaitable<void> serveUDP();

private:
    using Failure = std::optional<std::string>;
    struct Received {
        Datagram datagram;
        Failure failure;
    };
    using Queue = asio::experimental::channel<void(boost::system::error_code, Datagram)>;

    asio::awaitable<void> flow();
    asio::awaitable<Received> handleUdpPacket();
    asio::awaitable<Failure> udpHandleUDPPacket();
    asio::awaitable<Failure> udpHandleRemotePacket();
    asio::awaitable<Failure> dispatch();
    asio::awaitable<void> watchIdle();
    asio::awaitable<void> watchClient();
    // Runs one of the association's tasks: a failure (or a fault) cancels the rest.
    asio::awaitable<void> guarded(const char* faultLine, asio::awaitable<Failure> task);
    // Ends every task: closes the socket, the tunnel, the queue and the client.
    void cancel();
    // Whether a datagram from `source` is the client's.
    bool fromClient(const asio::ip::udp::endpoint& source) const;
    // The payload of a later datagram of the flow, or nothing when it is not
    // one (then it is dropped).
    std::optional<std::string_view> flowPayload(std::string_view datagram) const;
    // An empty buffer, a spare one when one is free.
    std::string spareBuffer();
    void recycle(std::string&& buffer);
    // `payload` as the tunnel carries it, and as the client gets it back.
    std::string frame(std::string_view payload);
    std::string reply(std::string_view payload);

    asio::any_io_executor strand_;
    asio::ip::udp::socket socket_;
    std::shared_ptr<TcpStream> client_;
    UdpClient expected_;
    asio::ip::udp::endpoint relay_;  // the UDP socket's own address
    uint64_t droppedFromOthers_ = 0;
    std::shared_ptr<Upstream> upstream_;
    ProxyContext ctx_;
    TunnelList& tunnels_;
    BufferPool::Buffer receiveBuffer_;
    Queue queue_;
    asio::steady_timer idleTimer_;
    std::chrono::milliseconds idleLimit_;
    std::chrono::steady_clock::time_point lastClientDatagram_;
    StreamPtr tunnel_;
    bool cancelled_ = false;
    std::string localText_;  // the UDP socket's address, for the log

    // Sent datagrams' buffers wait here to carry the next ones: a steady
    // flow allocates nothing per datagram.
    std::vector<std::string> spareBuffers_;

    // The flow, fixed by the first datagram: its source, its destination
    // (also as the bytes that named it, so the datagrams that follow are
    // matched without decoding them) and the header of every reply.
    bool flowFixed_ = false;
    asio::ip::udp::endpoint firstSrc_;
    address firstDst_;
    std::string firstDstText_;
    std::string firstDstBytes_;
    std::string replyHeader_;
};

}  // namespace zantaro::core::proxy
