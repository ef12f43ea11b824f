#include "proxy/udp_association.h"

#include "proxy/wire/udp_frame.h"
#include "socket_owner.h"
#include "timeouts.h"
#include "utils/ip_address.h"
#include "utils/logger.h"
#include "utils/when_all.h"
#include "utils/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <exception>
#include <vector>

namespace zantaro::core::proxy {
namespace {

namespace ip = asio::ip;
using Clock = std::chrono::steady_clock;

// Room for the longest frame and a read's worth behind it.
constexpr std::size_t kTunnelBuffer = kFrameHeaderSize + kMaxFramePayload + 16 * 1024;

}  // namespace

UdpAssociation::UdpAssociation(asio::any_io_executor strand, ip::udp::socket socket, std::shared_ptr<TcpStream> client,
                               UdpClient expected, std::shared_ptr<Upstream> upstream, ProxyContext ctx,
                               TunnelList& tunnels)
    : strand_(strand),
      socket_(std::move(socket)),
      client_(std::move(client)),
      expected_{ip::udp::endpoint(unmapped(expected.from.address()), expected.from.port()), expected.account},
      upstream_(std::move(upstream)),
      ctx_(std::move(ctx)),
      tunnels_(tunnels),
      receiveBuffer_(BufferPool::datagrams().take()),
      queue_(strand, kQueueSize),
      idleTimer_(strand),
      idleLimit_(Timeouts::current().udpIdle),
      lastClientDatagram_(Clock::now()) {
    boost::system::error_code ignored;
    relay_ = socket_.local_endpoint(ignored);
    localText_ = endpointText(ip::tcp::endpoint(relay_.address(), relay_.port()));
}

asio::awaitable<void> UdpAssociation::serveUDP() {
    auto self = shared_from_this();
    // Listed with the engine's tunnels by its TCP connection, from the
    // start: an instance that ends (a kill, a move to another address) ends
    // the association with it, whether or not a datagram has opened its
    // tunnel yet, and the relay socket goes with it.
    if (tunnels_.add(client_)) {
        std::vector<asio::awaitable<void>> parts;
        parts.push_back(watchIdle());
        parts.push_back(watchClient());
        parts.push_back(flow());
        auto running = whenAll(std::move(parts));
        co_await std::move(running);
        tunnels_.remove(client_);
    }
    cancel();
    log::line(client_->connection(), "udp address " + localText_ + " associated closed; dropped " + std::to_string(droppedFromOthers_) +
              " datagrams from other senders");
}

asio::awaitable<void> UdpAssociation::flow() {
    auto receiving = handleUdpPacket();
    Received first = co_await std::move(receiving);
    if (first.failure) {
        cancel();
        co_return;
    }
    firstSrc_ = *first.datagram.SrcAddr;
    firstDst_ = *first.datagram.DstAddr;
    firstDstText_ = Address(firstDst_);
    auto request = writeRequestConnect(firstDst_);
    if (!request || writeAddr(firstDstBytes_, &firstDst_) || packDatagram(replyHeader_, firstDst_, {})) {
        cancel();
        co_return;
    }
    flowFixed_ = true;
    // The association's own tunnel: two associations never share one, so
    // each gets exactly the answers to its own datagrams.
    auto requesting = upstream_->GetProxyConnectionAuth(ctx_, request.value(), nullptr, Requester::Client, client_);
    Tunnel tunnel = co_await std::move(requesting);
    if (!tunnel || cancelled_) {
        if (tunnel) tunnel.stream->close();
        cancel();
        co_return;
    }
    tunnel_ = tunnel.stream;
    tunnel_->moveTo(strand_);
    queue_.try_send(boost::system::error_code{}, std::move(first.datagram));

    std::vector<asio::awaitable<void>> tasks;
    tasks.push_back(guarded("udpHandleUDPPacket , err : ", udpHandleUDPPacket()));
    tasks.push_back(guarded("udpHandleRemotePacket , err : ", udpHandleRemotePacket()));
    tasks.push_back(guarded("serveUDP loop , err : ", dispatch()));
    auto running = whenAll(std::move(tasks));
    co_await std::move(running);
    cancel();
}

asio::awaitable<void> UdpAssociation::guarded(const char* faultLine, asio::awaitable<Failure> task) {
    Failure failure;
    try {
        failure = co_await std::move(task);
    } catch (const std::exception& e) {
        // A task that faults is gone: without it the others would stall on
        // the queue until the idle limit, so the association ends now.
        log::line(client_->connection(), std::string(faultLine) + e.what());
        cancel();
    }
    if (failure) cancel();
}

asio::awaitable<UdpAssociation::Received> UdpAssociation::handleUdpPacket() {
    for (;;) {
        ip::udp::endpoint source;
        auto receiving =
            socket_.async_receive_from(asio::buffer(receiveBuffer_.data(), receiveBuffer_.size()), source, useTuple);
        auto [error, count] = co_await std::move(receiving);
        if (error) co_return Received{{}, error.message()};
        // Only the client that asked for the association may use it.
        if (!fromClient(source)) {
            ++droppedFromOthers_;
            continue;
        }
        lastClientDatagram_ = Clock::now();

        const std::string_view bytes(reinterpret_cast<const char*>(receiveBuffer_.data()), count);
        if (flowFixed_) {
            // One association carries one flow: the first datagram's.
            const auto payload = flowPayload(bytes);
            if (!payload) continue;
            co_return Received{Datagram{source, std::nullopt, frame(*payload)}, std::nullopt};
        }
        auto header = readUdpHeader(bytes);
        // A datagram we cannot read is dropped; the association goes on.
        if (!header) continue;
        // No reassembly: a fragment is dropped, as RFC 1928 allows.
        if (header.value().frag != 0) continue;
        const auto payload = bytes.substr(header.value().payloadOffset);
        co_return Received{Datagram{source, std::move(header.value().DstAddr), frame(payload)}, std::nullopt};
    }
}

bool UdpAssociation::fromClient(const ip::udp::endpoint& source) const {
    if (unmapped(source.address()) != expected_.from.address()) return false;
    if (flowFixed_) return source == firstSrc_;
    if (expected_.from.port() != 0 && source.port() != expected_.from.port()) return false;
    if (!expected_.account) return true;
    // The first datagram fixes the flow: it must come from a socket of the
    // client's own account, or any process of the machine could take the
    // association over by speaking first.
    const auto owner = net::udpSocketOwner(source, relay_);
    return owner.found == net::SocketOwner::Found::Yes && owner.uid == *expected_.account;
}

std::optional<std::string_view> UdpAssociation::flowPayload(std::string_view datagram) const {
    // A fragment, or a header too short to read, is dropped.
    if (datagram.size() < 3 || datagram[2] != 0) return std::nullopt;
    if (datagram.substr(3).starts_with(firstDstBytes_)) return datagram.substr(3 + firstDstBytes_.size());
    // The same destination written another way (a name that is an address,
    // say) still belongs to the flow; anything else is dropped.
    auto header = readUdpHeader(datagram);
    if (!header || Address(header.value().DstAddr) != firstDstText_) return std::nullopt;
    return datagram.substr(header.value().payloadOffset);
}

std::string UdpAssociation::spareBuffer() {
    if (spareBuffers_.empty()) return {};
    std::string buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    buffer.clear();
    return buffer;
}

void UdpAssociation::recycle(std::string&& buffer) {
    // Large ones go: a burst of jumbo datagrams must not pin its memory.
    if (buffer.capacity() > kSpareBufferCapacity || spareBuffers_.size() > kQueueSize) return;
    spareBuffers_.push_back(std::move(buffer));
}

std::string UdpAssociation::frame(std::string_view payload) {
    std::string out = spareBuffer();
    packUdp(out, payload);
    return out;
}

std::string UdpAssociation::reply(std::string_view payload) {
    std::string out = spareBuffer();
    out.append(replyHeader_).append(payload);
    return out;
}

asio::awaitable<UdpAssociation::Failure> UdpAssociation::udpHandleUDPPacket() {
    for (;;) {
        auto receiving = handleUdpPacket();
        Received next = co_await std::move(receiving);
        if (next.failure) {
            if (!cancelled_) co_return next.failure;
            log::line(client_->connection(), "The tcp that udp address " + localText_ + " associated closed");
            co_return std::nullopt;
        }
        auto sending = queue_.async_send(boost::system::error_code{}, std::move(next.datagram), useTuple);
        auto [error] = co_await std::move(sending);
        // The queue closed while the datagram was in hand: it is dropped.
        if (error) co_return std::nullopt;
    }
}

asio::awaitable<UdpAssociation::Failure> UdpAssociation::udpHandleRemotePacket() {
    std::string buffer(kTunnelBuffer, '\0');
    std::size_t begin = 0;
    std::size_t end = 0;
    for (;;) {
        const auto scan = scanFrame(std::string_view(buffer).substr(begin, end - begin));
        begin += scan.skipped;
        if (scan.complete) {
            Datagram answer{{}, {}, reply(std::string_view(buffer).substr(begin + kFrameHeaderSize, scan.payloadSize))};
            begin += kFrameHeaderSize + scan.payloadSize;
            auto sending = queue_.async_send(boost::system::error_code{}, std::move(answer), useTuple);
            auto [error] = co_await std::move(sending);
            if (error) co_return std::nullopt;
            continue;
        }
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        auto read = co_await tunnel_->readSome(asio::buffer(buffer.data() + end, buffer.size() - end));
        end += read.bytes;
        if (read.bytes == 0) {
            if (cancelled_) co_return std::nullopt;
            co_return read.error ? read.error.message() : std::string("EOF");
        }
    }
}

asio::awaitable<UdpAssociation::Failure> UdpAssociation::dispatch() {
    for (;;) {
        auto receiving = queue_.async_receive(useTuple);
        auto [error, datagram] = co_await std::move(receiving);
        if (error) co_return std::nullopt;
        if (datagram.SrcAddr) {
            auto written = co_await tunnel_->write(asio::buffer(datagram.Data));
            recycle(std::move(datagram.Data));
            if (written.error) co_return written.error.message();
            continue;
        }
        auto sending = socket_.async_send_to(asio::buffer(datagram.Data), firstSrc_, useTuple);
        auto [sendError, sent] = co_await std::move(sending);
        recycle(std::move(datagram.Data));
        if (sendError) {
            log::line(client_->connection(), "Error " + sendError.message());
            co_return sendError.message();
        }
    }
}

asio::awaitable<void> UdpAssociation::watchIdle() {
    while (!cancelled_) {
        idleTimer_.expires_at(lastClientDatagram_ + idleLimit_);
        auto waiting = idleTimer_.async_wait(useTuple);
        co_await std::move(waiting);
        if (cancelled_) co_return;
        if (Clock::now() >= lastClientDatagram_ + idleLimit_) cancel();
    }
}

asio::awaitable<void> UdpAssociation::watchClient() {
    // The association lives as long as the TCP connection that asked for it
    // (RFC 1928 §7); anything the client sends there means nothing.
    char sink[256];
    for (;;) {
        auto read = co_await client_->readSome(asio::buffer(sink));
        if (read.error || read.bytes == 0) break;
    }
    cancel();
}

void UdpAssociation::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (tunnel_) tunnel_->close();
    queue_.cancel();
    queue_.close();
    idleTimer_.cancel();
    client_->close();
}

}  // namespace zantaro::core::proxy
