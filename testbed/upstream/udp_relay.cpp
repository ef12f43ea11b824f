/*
 * Serves SOCKS5 UDP ASSOCIATE on one tunnel. serveUdpAssociation resolves the destination through
 * the name table and opens a UDP socket connected to it, bound to the upstream's address when the
 * address families match. It then writes the reply. If the reply relays, two coroutines share the
 * socket: framesFromClient parses frames from the tunnel's byte stream and sends each payload as
 * one datagram, and datagramsFromDestination wraps each datagram it receives in a frame and writes
 * it to the tunnel. The && join returns once both have finished.
 */
#include "testbed/upstream/udp_relay.h"

#include "testbed/upstream/reply_builder.h"
#include "testbed/wire/udp_frame.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Receive buffer size, the 16-bit limit of a UDP datagram's length.
constexpr size_t MaxDatagram = 65535;

asio::awaitable<void> framesFromClient(std::shared_ptr<TunnelIo> io, udp::socket& socket, UpstreamCounters& counters,
                                       wire::Bytes pending) {
    boost::system::error_code ignored;
    std::array<uint8_t, 16 * 1024> chunk;
    for (;;) {
        // Frames are parsed before each read, so several frames from one read are all sent before
        // the tunnel is read again.
        auto parsed = wire::parseFrame(pending);
        if (parsed.status == wire::ParseStatus::Error) {
            ++counters.badRequests;
            io->reset(MalformedRequestCode);
            socket.close(ignored);
            co_return;
        }
        if (parsed.status == wire::ParseStatus::Done) {
            ++counters.udpFramesReceived;
            counters.bytesFromClients += parsed.value.payload.size();
            auto [error, sent] = co_await socket.async_send(
                asio::buffer(parsed.value.payload.data(), parsed.value.payload.size()), Tuple);
            // A datagram the destination refuses is lost, as UDP loses it.
            (void)error;
            // Bytes are erased only after the send; a partial frame stays at the front until more
            // bytes arrive.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
            continue;
        }
        auto [readError, count] = co_await io->readSome(chunk);
        // End of stream and reset both end this direction; closing the socket aborts the pending
        // receive in datagramsFromDestination, which then returns.
        if (readError) {
            socket.close(ignored);
            co_return;
        }
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + count);
    }
}

asio::awaitable<void> datagramsFromDestination(std::shared_ptr<TunnelIo> io, udp::socket& socket,
                                               UpstreamCounters& counters, std::optional<ConnectRule> rule) {
    // A rule can replace the standard marker with frameMarker and put junkBeforeFrames before
    // every frame; without a rule, frames are plain.
    uint8_t marker = rule && rule->frameMarker ? *rule->frameMarker : wire::FrameMarker;
    std::string junk = rule ? rule->junkBeforeFrames : std::string{};
    std::vector<uint8_t> datagram(MaxDatagram);
    wire::Bytes frame;
    for (;;) {
        auto [error, count] = co_await socket.async_receive(asio::buffer(datagram), Tuple);
        if (error == asio::error::connection_refused) continue;  // an earlier send met a closed port
        if (error) co_return;
        // Each frame starts again from the junk prefix, reusing the vector's storage.
        frame.assign(junk.begin(), junk.end());
        wire::appendFrame(frame, marker, std::span<const uint8_t>(datagram.data(), count));
        ++counters.udpFramesSent;
        // Counts payload bytes only, not the marker, the junk or the frame header.
        counters.bytesToClients += count;
        auto writeError = co_await io->writeAll(frame);
        if (writeError) {
            boost::system::error_code ignored;
            socket.close(ignored);
            co_return;
        }
    }
}

}  // namespace

asio::awaitable<void> serveUdpAssociation(std::shared_ptr<TunnelIo> io, std::shared_ptr<UpstreamContext> upstream,
                                          wire::SocksRequest request, std::optional<ConnectRule> rule,
                                          wire::Bytes early) {
    auto executor = co_await asio::this_coro::executor;
    udp::socket socket(executor);
    // HostUnreachable stays the answer when the name table gives no UDP destination.
    Reach reach{wire::rep::HostUnreachable, upstream->address, 0};
    if (auto destination = upstream->names.resolveUdp(request.address)) {
        boost::system::error_code error;
        socket.open(destination->protocol(), error);
        // Binding to port 0 on the upstream's own address lets the kernel choose the port while
        // datagrams leave from that address; with mismatched families the kernel chooses the
        // source.
        if (!error && destination->address().is_v4() == upstream->address.is_v4()) {
            socket.bind(udp::endpoint(upstream->address, 0), error);
        }
        // Connecting fixes the peer, so async_send needs no address and async_receive only accepts
        // datagrams from that peer.
        if (!error) socket.connect(*destination, error);
        if (error) {
            reach.code = wire::rep::GeneralFailure;
        } else {
            reach.through(socket);
        }
    }
    auto reply = replyFor(reach, rule);
    auto writeError = co_await io->writeAll(reply.bytes);
    boost::system::error_code ignored;
    // After a failed write nothing more is sent; a reply that does not relay is followed by FIN
    // before the close.
    if (writeError || !reply.relays) {
        socket.close(ignored);
        if (!writeError) io->shutdownWrite();
        io->close();
        co_return;
    }
    auto upward = framesFromClient(io, socket, upstream->counters, std::move(early));
    auto downward = datagramsFromDestination(io, socket, upstream->counters, std::move(rule));
    co_await (std::move(upward) && std::move(downward));
    io->shutdownWrite();
    io->close();
}

}  // namespace zantaro::testbed
