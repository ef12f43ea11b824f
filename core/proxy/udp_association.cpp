#include "proxy/udp_association.h"

#include "proxy/udp_frame.h"
#include "timeouts.h"
#include "utils/logger.h"
#include "utils/when_all.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <exception>
#include <vector>

// GCC 12 sees Asio's recycled coroutine frames (aligned_alloc inside the
// frame's operator new, free inside its operator delete) inlined into one
// function here and reports a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zantaro::core::proxy {
namespace {

namespace ip = asio::ip;
using Clock = std::chrono::steady_clock;
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

ip::address unmapped(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

// Room for the longest frame and a read's worth behind it.
constexpr std::size_t kTunnelBuffer = kFrameHeaderSize + kMaxFramePayload + 16 * 1024;

}  // namespace

UdpAssociation::UdpAssociation(asio::any_io_executor strand, ip::udp::socket socket, std::shared_ptr<TcpStream> client,
                               ip::address clientIp, std::shared_ptr<Upstream> upstream, ProxyContext ctx)
    : strand_(strand),
      socket_(std::move(socket)),
      client_(std::move(client)),
      clientIp_(unmapped(clientIp)),
      upstream_(std::move(upstream)),
      ctx_(std::move(ctx)),
      receiveBuffer_(BufferPool::datagrams().take()),
      queue_(strand, kQueueSize),
      idleTimer_(strand),
      idleLimit_(Timeouts::current().udpIdle),
      lastClientDatagram_(Clock::now()) {
    boost::system::error_code ignored;
    const auto local = socket_.local_endpoint(ignored);
    localText_ = endpointText(ip::tcp::endpoint(local.address(), local.port()));
}

asio::awaitable<void> UdpAssociation::serveUDP() {
    auto self = shared_from_this();
    std::vector<asio::awaitable<void>> parts;
    parts.push_back(watchIdle());
    parts.push_back(watchClient());
    parts.push_back(flow());
    auto running = whenAll(std::move(parts));
    co_await std::move(running);
    cancel();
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
    auto requesting = upstream_->GetProxyConnectionAuth(ctx_, request.value());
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
        log::line(std::string(faultLine) + e.what());
        failure.reset();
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
        // Only the host that asked for the association may use it.
        if (unmapped(source.address()) != clientIp_) continue;
        lastClientDatagram_ = Clock::now();

        const std::string_view bytes(reinterpret_cast<const char*>(receiveBuffer_.data()), count);
        if (flowFixed_) {
            // One association carries one flow: the first datagram's.
            if (source != firstSrc_) continue;
            const auto payload = flowPayload(bytes);
            if (!payload) continue;
            co_return Received{Datagram{source, std::nullopt, takePayload(*payload)}, std::nullopt};
        }
        auto header = readUdpHeader(bytes);
        // A datagram we cannot read is dropped; the association goes on.
        if (!header) continue;
        // No reassembly: a fragment is dropped, as RFC 1928 allows.
        if (header.value().frag != 0) continue;
        const auto payload = bytes.substr(header.value().payloadOffset);
        co_return Received{Datagram{source, std::move(header.value().DstAddr), takePayload(payload)}, std::nullopt};
    }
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

std::string UdpAssociation::takePayload(std::string_view bytes) {
    std::string payload;
    if (!sparePayloads_.empty()) {
        payload = std::move(sparePayloads_.back());
        sparePayloads_.pop_back();
    }
    payload.assign(bytes);
    return payload;
}

void UdpAssociation::recyclePayload(std::string&& payload) {
    // Large ones go: a burst of jumbo datagrams must not pin its memory.
    if (payload.capacity() > kSparePayloadCapacity || sparePayloads_.size() > kQueueSize) return;
    sparePayloads_.push_back(std::move(payload));
}

asio::awaitable<UdpAssociation::Failure> UdpAssociation::udpHandleUDPPacket() {
    for (;;) {
        auto receiving = handleUdpPacket();
        Received next = co_await std::move(receiving);
        if (next.failure) {
            if (!cancelled_) co_return next.failure;
            log::line("The tcp that udp address " + localText_ + " associated closed");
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
            Datagram reply;
            reply.Data = takePayload(std::string_view(buffer).substr(begin + kFrameHeaderSize, scan.payloadSize));
            begin += kFrameHeaderSize + scan.payloadSize;
            auto sending = queue_.async_send(boost::system::error_code{}, std::move(reply), useTuple);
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
    std::string out;
    out.reserve(kFrameHeaderSize + kMaxFramePayload + 262);
    for (;;) {
        auto receiving = queue_.async_receive(useTuple);
        auto [error, datagram] = co_await std::move(receiving);
        if (error) {
            log::line("udp address " + localText_ + " associated closed");
            co_return std::nullopt;
        }
        out.clear();
        if (datagram.SrcAddr) {
            packUdp(out, datagram.Data);
            recyclePayload(std::move(datagram.Data));
            auto written = co_await tunnel_->write(asio::buffer(out));
            if (written.error) co_return written.error.message();
            continue;
        }
        out.append(replyHeader_).append(datagram.Data);
        recyclePayload(std::move(datagram.Data));
        auto sending = socket_.async_send_to(asio::buffer(out), firstSrc_, useTuple);
        auto [sendError, sent] = co_await std::move(sending);
        if (sendError) {
            log::line("Error " + sendError.message());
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
