/*
 * Accepts SOCKS5 clients over TCP, runs the greeting and the username/password login within 30
 * seconds, and hands every client that logs in to serveTunnel. TcpTunnelIo adapts a TCP socket to
 * TunnelIo, and it keeps in pending_ whatever bytes arrive after a handshake message. serveTunnel
 * receives those bytes, so a request sent right behind the login is not lost. The scripted faults
 * can replace the method choice and the login status byte. Each client runs on a strand of its
 * own.
 */
#include "testbed/upstream/socks_server.h"

#include "testbed/upstream/tunnel_session.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto HandshakeTimeout = std::chrono::seconds(30);
constexpr uint8_t UserPasswordMethod = 0x02;

class TcpTunnelIo : public TunnelIo {
public:
    explicit TcpTunnelIo(tcp::socket socket) : socket_(std::move(socket)) {}

    asio::awaitable<std::pair<boost::system::error_code, size_t>> readSome(std::span<uint8_t> buffer) override {
        // The Tuple token returns the error instead of throwing it.
        auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), Tuple);
        co_return std::pair{error, count};
    }

    asio::awaitable<boost::system::error_code> writeAll(std::span<const uint8_t> bytes) override {
        // async_write keeps writing until every byte has gone or an error occurs.
        auto [error, written] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), Tuple);
        co_return error;
    }

    void shutdownWrite() override {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }

    // A TCP connection has no reset code: it is dropped with a RST.
    void reset(uint64_t) override {
        boost::system::error_code ignored;
        // Lingering with a zero timeout makes close send a RST instead of a FIN.
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        socket_.close(ignored);
    }

    // The code and the reason have nowhere to go on TCP; the client just sees a RST.
    void closeConnection(uint64_t code, const std::string&) override { reset(code); }

    void close() override {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    Transport transport() const override { return Transport::Direct; }

    tcp::socket& socket() { return socket_; }

    // Reads until `parse` says its message is complete; the bytes it did not
    // use stay for the next message.
    template <typename Parse>
    asio::awaitable<decltype(std::declval<Parse>()(wire::ByteView{}))> readMessage(Parse parse) {
        std::array<uint8_t, 512> chunk;
        for (;;) {
            // Parsing runs on the buffered bytes first, so leftovers from the last message can
            // complete this one without another read.
            auto parsed = parse(wire::ByteView(pending_));
            if (parsed.status != wire::ParseStatus::NeedMore) {
                if (parsed.status == wire::ParseStatus::Done) {
                    // Only a finished message consumes bytes; on an error pending_ is left as it
                    // is.
                    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
                }
                co_return parsed;
            }
            auto [error, count] = co_await readSome(chunk);
            // A read error or end of file becomes a parse error carrying the error's text.
            if (error) {
                parsed.status = wire::ParseStatus::Error;
                parsed.error = error.message();
                co_return parsed;
            }
            pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + count);
        }
    }

    // Leaves pending_ empty after the move; the bytes that follow the login go to the tunnel.
    wire::Bytes takePending() { return std::move(pending_); }

private:
    tcp::socket socket_;
    wire::Bytes pending_;
};

// Greeting and login; true when the tunnel may be served.
asio::awaitable<bool> handshake(std::shared_ptr<TcpTunnelIo> io, std::shared_ptr<UpstreamContext> upstream) {
    // A copy of the settings, taken once, so a change during the handshake does not affect it.
    auto faults = upstream->faults.server(upstream->index);
    auto greeting = co_await io->readMessage([](wire::ByteView bytes) { return wire::parseGreeting(bytes); });
    if (greeting.status != wire::ParseStatus::Done || greeting.value.version != 0x05) {
        ++upstream->counters.badRequests;
        co_return false;
    }
    // Only method 0x02 is served; without it the reply names 0xFF and the handshake ends.
    bool offersLogin = std::find(greeting.value.methods.begin(), greeting.value.methods.end(), UserPasswordMethod) !=
                       greeting.value.methods.end();
    // A scripted greeting reply goes out as given, whatever the client offered.
    wire::Bytes choice = faults.greetingReply ? wire::Bytes(faults.greetingReply->begin(), faults.greetingReply->end())
                                              : wire::Bytes{0x05, offersLogin ? UserPasswordMethod : uint8_t{0xFF}};
    auto choiceError = co_await io->writeAll(choice);
    if (choiceError) co_return false;
    // With a scripted greeting reply the handshake still reads a login, even if the client never
    // offered 0x02.
    if (!offersLogin && !faults.greetingReply) co_return false;

    auto login = co_await io->readMessage([](wire::ByteView bytes) { return wire::parseLoginRequest(bytes); });
    if (login.status != wire::ParseStatus::Done) {
        ++upstream->counters.badRequests;
        co_return false;
    }
    // The username is counted before its verdict, so rejected logins count too.
    upstream->counters.login(login.value.username);
    bool accepted = upstream->acceptsLogin(login.value.username, login.value.password);
    // A scripted status replaces the real verdict, and the counters follow the status that is
    // sent, not what acceptsLogin said.
    uint8_t status = faults.loginStatus ? *faults.loginStatus : (accepted ? 0x00 : 0x01);
    if (status == 0x00) {
        ++upstream->counters.directLoginsAccepted;
    } else {
        ++upstream->counters.directLoginsRejected;
    }
    // Version 0x01 of the username/password subnegotiation.
    wire::Bytes verdict{0x01, status};
    auto verdictError = co_await io->writeAll(verdict);
    if (verdictError) co_return false;
    co_return status == 0x00;
}

asio::awaitable<void> serveClient(std::shared_ptr<TcpTunnelIo> io, std::shared_ptr<UpstreamContext> upstream) {
    // One deadline covers the greeting and the login together.
    asio::steady_timer deadline(io->socket().get_executor(), HandshakeTimeout);
    auto handshaking = handshake(io, upstream);
    // Whichever finishes first wins and the other is cancelled: index 0 holds the handshake's
    // result, index 1 means the timer fired.
    auto outcome = co_await (std::move(handshaking) || deadline.async_wait(Tuple));
    if (outcome.index() != 0 || !std::get<0>(outcome)) {
        io->close();
        co_return;
    }
    // Bytes the client sent after the login are passed on, so they are not read again.
    co_await serveTunnel(io, upstream, io->takePending());
}

}  // namespace

SocksServer::SocksServer(tcp::acceptor acceptor, std::shared_ptr<UpstreamContext> upstream)
    : acceptor_(std::move(acceptor)), upstream_(std::move(upstream)) {}

void SocksServer::start() {
    asio::co_spawn(acceptor_.get_executor(), acceptLoop(), asio::detached);
}

asio::awaitable<void> SocksServer::acceptLoop() {
    auto self = shared_from_this();
    for (;;) {
        // Each client gets a strand of its own: its two relay directions share the socket.
        auto strand = asio::make_strand(acceptor_.get_executor());
        auto [error, socket] = co_await acceptor_.async_accept(strand, Tuple);
        // Only a cancelled accept ends the loop; other accept errors skip to the next client.
        if (error == asio::error::operation_aborted) co_return;
        if (error) continue;
        ++upstream_->counters.tcpConnections;
        // Turns off Nagle's algorithm; a failure here is ignored because `error` is not checked
        // again.
        socket.set_option(tcp::no_delay(true), error);
        auto io = std::make_shared<TcpTunnelIo>(std::move(socket));
        asio::co_spawn(strand, serveClient(io, upstream_), asio::detached);
    }
}

}  // namespace zantaro::testbed
