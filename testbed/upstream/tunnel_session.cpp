#include "testbed/upstream/tunnel_session.h"

#include "testbed/upstream/reply_builder.h"
#include "testbed/upstream/udp_relay.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <memory>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr size_t RelayBufferSize = 64 * 1024;

// A relay direction's buffer, left unfilled: zeroing 64 KiB for every tunnel
// cost more than the relaying itself when a thousand tunnels opened at once.
class RelayBuffer {
public:
    RelayBuffer() : bytes_(std::make_unique_for_overwrite<uint8_t[]>(RelayBufferSize)) {}
    uint8_t* data() { return bytes_.get(); }
    std::span<uint8_t> span() { return {bytes_.get(), RelayBufferSize}; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
};
constexpr auto ConnectTimeout = std::chrono::seconds(5);
// How long a tunnel that got a failure reply waits for its client to go.
constexpr auto DrainTimeout = std::chrono::seconds(60);
constexpr auto SilentTimeout = std::chrono::hours(1);

asio::awaitable<void> sleepFor(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(Tuple);
}

// Reads and drops the client's bytes until it finishes or resets; after
// `limit` the tunnel is reset so nothing lingers.
asio::awaitable<void> drain(std::shared_ptr<TunnelIo> io, std::chrono::steady_clock::duration limit) {
    auto readUntilEnd = [](std::shared_ptr<TunnelIo> tunnel) -> asio::awaitable<void> {
        std::array<uint8_t, 4096> buffer;
        for (;;) {
            auto [error, count] = co_await tunnel->readSome(buffer);
            if (error) co_return;
        }
    };
    auto ended = co_await (readUntilEnd(io) || sleepFor(limit));
    if (ended.index() == 1) io->reset(0);
}

// The outcome of reaching a TCP destination, as a REP byte.
uint8_t replyCodeFor(const boost::system::error_code& error) {
    if (error == asio::error::connection_refused) return wire::rep::ConnectionRefused;
    if (error == asio::error::network_unreachable) return wire::rep::NetworkUnreachable;
    if (error == asio::error::host_unreachable) return wire::rep::HostUnreachable;
    return wire::rep::GeneralFailure;
}

bool writableNow(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Connects `socket` to `endpoint`; a destination that does not answer in
// time has its connect aborted. A connect on loopback is usually complete
// by the time connect() returns, so the socket is looked at before the loop
// is asked to wait. The time-out is a plain timer beside the wait, not a race
// of two operations, which would cost a round of coroutines on every tunnel.
asio::awaitable<boost::system::error_code> connectWithin(tcp::socket& socket, tcp::endpoint endpoint) {
    boost::system::error_code error;
    socket.open(endpoint.protocol(), error);
    if (!error) socket.non_blocking(true, error);
    if (error) co_return error;
    // Small writes (a reply, an echo) go out at once, as a client's would.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const int fd = socket.native_handle();
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) co_return error;
    // An interrupted connect goes on by itself, like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
        co_return boost::system::error_code(errno, boost::system::system_category());
    }

    if (!writableNow(fd)) {
        struct Watch {
            explicit Watch(const asio::any_io_executor& executor) : timer(executor, ConnectTimeout) {}
            asio::steady_timer timer;
            bool waitDone = false;
            bool expired = false;
        };
        auto watch = std::make_shared<Watch>(socket.get_executor());
        watch->timer.async_wait([watch, &socket](boost::system::error_code timerError) {
            // Once the wait has ended the socket belongs to the session again.
            if (timerError || watch->waitDone) return;
            watch->expired = true;
            boost::system::error_code ignored;
            socket.cancel(ignored);
        });
        auto [waitError] = co_await socket.async_wait(tcp::socket::wait_write, Tuple);
        watch->waitDone = true;
        watch->timer.cancel();
        if (watch->expired) co_return asio::error::timed_out;
        if (waitError) co_return waitError;
    }
    int outcome = 0;
    socklen_t length = sizeof outcome;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &length) != 0) outcome = errno;
    co_return boost::system::error_code(outcome, boost::system::system_category());
}

asio::awaitable<void> clientToDestination(std::shared_ptr<TunnelIo> io, tcp::socket& destination,
                                          UpstreamCounters& counters, wire::Bytes early) {
    boost::system::error_code ignored;
    // Counted before the write, so a client that sees the answer sees the count.
    if (!early.empty()) {
        counters.bytesFromClients += early.size();
        auto [error, written] = co_await asio::async_write(destination, asio::buffer(early), Tuple);
        if (error) {
            io->reset(0);
            co_return;
        }
    }
    RelayBuffer buffer;
    for (;;) {
        auto [readError, count] = co_await io->readSome(buffer.span());
        if (readError == asio::error::eof) {
            destination.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        if (readError) {
            // The client gave up the tunnel: so does the destination, which also ends the other direction.
            destination.close(ignored);
            co_return;
        }
        counters.bytesFromClients += count;
        auto [writeError, written] = co_await asio::async_write(destination, asio::buffer(buffer.data(), count), Tuple);
        if (writeError) {
            io->reset(0);
            destination.close(ignored);
            co_return;
        }
    }
}

asio::awaitable<void> destinationToClient(std::shared_ptr<TunnelIo> io, tcp::socket& destination,
                                          UpstreamCounters& counters) {
    boost::system::error_code ignored;
    RelayBuffer buffer;
    for (;;) {
        auto [readError, count] =
            co_await destination.async_read_some(asio::buffer(buffer.data(), RelayBufferSize), Tuple);
        if (readError == asio::error::eof) {
            io->shutdownWrite();
            co_return;
        }
        if (readError) {
            if (readError != asio::error::operation_aborted) io->reset(0);
            co_return;
        }
        counters.bytesToClients += count;
        auto writeError = co_await io->writeAll(std::span<const uint8_t>(buffer.data(), count));
        if (writeError) {
            destination.close(ignored);
            co_return;
        }
    }
}

asio::awaitable<void> discardUntilEnd(std::shared_ptr<TunnelIo> io, UpstreamCounters& counters) {
    RelayBuffer buffer;
    for (;;) {
        auto [error, count] = co_await io->readSome(buffer.span());
        if (error == asio::error::eof) {
            io->shutdownWrite();
            co_return;
        }
        if (error) co_return;
        counters.bytesFromClients += count;
    }
}

asio::awaitable<void> serveConnect(std::shared_ptr<TunnelIo> io, std::shared_ptr<UpstreamContext> upstream,
                                   wire::SocksRequest request, std::optional<ConnectRule> rule, wire::Bytes early) {
    auto executor = co_await asio::this_coro::executor;
    TcpTarget target = upstream->names.resolveTcp(request.address);
    tcp::socket destination(executor);
    Reach reach{wire::rep::HostUnreachable, upstream->address, 0};
    if (upstream->faults.server(upstream->index).networkLost) {
        // A server that lost its network reaches nothing, however well known.
        reach.code = wire::rep::NetworkUnreachable;
    } else if (target.kind == TcpTarget::Kind::Discard) {
        reach.code = wire::rep::Succeeded;
    } else if (target.kind == TcpTarget::Kind::Connect) {
        auto error = co_await connectWithin(destination, target.endpoint);
        if (error) {
            reach.code = replyCodeFor(error);
        } else {
            reach.through(destination);
        }
    }
    auto reply = replyFor(reach, rule);
    auto writeError = co_await io->writeAll(reply.bytes);
    boost::system::error_code ignored;
    if (writeError) {
        io->close();
        co_return;
    }
    if (!reply.relays) {
        destination.close(ignored);
        io->shutdownWrite();
        co_await drain(io, DrainTimeout);
        io->close();
        co_return;
    }
    if (target.kind == TcpTarget::Kind::Discard) {
        co_await discardUntilEnd(io, upstream->counters);
        io->close();
        co_return;
    }
    auto upward = clientToDestination(io, destination, upstream->counters, std::move(early));
    auto downward = destinationToClient(io, destination, upstream->counters);
    co_await (std::move(upward) && std::move(downward));
    destination.close(ignored);
    io->close();
}

}  // namespace

asio::awaitable<void> serveTunnel(std::shared_ptr<TunnelIo> io, std::shared_ptr<UpstreamContext> upstream,
                                  wire::Bytes pending) {
    auto& counters = upstream->counters;
    auto parsed = wire::parseRequest(pending);
    std::array<uint8_t, 512> chunk;
    while (parsed.status == wire::ParseStatus::NeedMore) {
        auto [error, count] = co_await io->readSome(chunk);
        if (error) {
            io->close();
            co_return;
        }
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + count);
        parsed = wire::parseRequest(pending);
    }
    if (parsed.status == wire::ParseStatus::Error || parsed.value.version != 0x05) {
        ++counters.badRequests;
        io->reset(MalformedRequestCode);
        co_return;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
    wire::SocksRequest request = std::move(parsed.value);
    counters.destination(request.address.host + ":" + std::to_string(request.address.port));
    if (request.command == wire::command::Connect) ++counters.connectRequests;
    if (request.command == wire::command::UdpAssociate) ++counters.udpAssociates;

    auto rule = upstream->faults.takeConnectRule(upstream->index, request.address.host, io->transport());
    if (rule) {
        if (rule->delay.count() > 0) co_await sleepFor(rule->delay);
        if (rule->resetStream) {
            io->reset(*rule->resetStream);
            co_return;
        }
        if (rule->closeConnection) {
            io->closeConnection(*rule->closeConnection, rule->closeReason);
            co_return;
        }
        if (rule->silent) {
            co_await drain(io, SilentTimeout);
            io->close();
            co_return;
        }
    }

    switch (request.command) {
        case wire::command::Connect:
            co_await serveConnect(io, upstream, std::move(request), std::move(rule), std::move(pending));
            break;
        case wire::command::UdpAssociate:
            co_await serveUdpAssociation(io, upstream, std::move(request), std::move(rule), std::move(pending));
            break;
        default: {
            auto reply = replyFor(Reach{wire::rep::CommandNotSupported, upstream->address, 0}, rule);
            auto error = co_await io->writeAll(reply.bytes);
            if (!error) {
                io->shutdownWrite();
                co_await drain(io, DrainTimeout);
            }
            io->close();
            break;
        }
    }
}

}  // namespace zantaro::testbed
