#include "proxy/socks5_engine.h"

#include "hooks.h"
#include "proxy/stream_deadline.h"
#include "proxy/udp_command.h"
#include "proxy/wire/socks5_auth.h"
#include "timeouts.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace zantaro::core::proxy {

namespace {

std::string bytes(std::initializer_list<uint8_t> values) {
    return std::string(values.begin(), values.end());
}

}  // namespace

asio::awaitable<ConnectionEnd> Server::ServeConn(std::shared_ptr<TcpStream> conn, std::string firstBytes,
                                                 std::shared_ptr<DirectAhead> ahead) {
    auto self = shared_from_this();
    // A client that stalls in its handshake loses its connection.
    auto executor = co_await asio::this_coro::executor;
    auto deadline = StreamDeadline::arm(executor, Timeouts::current().clientHandshake, conn);

    ProxyContext ctx;
    // The version byte chose this engine and is not looked at again.
    HandshakeReader reader(conn, std::string_view(firstBytes).substr(firstBytes.empty() ? 0 : 1));
    // The reader has its own copy; this frame lives as long as the relay.
    std::string().swap(firstBytes);
    UnusedAheadAtEnd unusedAtEnd{ahead, *parent_.upstream};
    auto negotiating = AuthServe(&reader, conn, &ctx);
    std::optional<std::string> failure = co_await std::move(negotiating);
    if (failure) {
        deadline->finish();
        conn->close();
        co_return refusal(std::move(*failure));
    }
    auto serving = ServeForward(&reader, conn, ctx, deadline, std::move(ahead));
    co_return co_await std::move(serving);
}

asio::awaitable<std::optional<std::string>> Server::AuthServe(HandshakeReader* reader, std::shared_ptr<TcpStream> conn,
                                                              ProxyContext* ctx) {
    auto [methods, readError] = co_await reader->read<std::string>(readMethods);
    if (readError) co_return "FAILED to get auth methods: " + readError.message();

    ctx->NeedAuth = Hooks::instance().authEnabled();
    const uint8_t method = chooseMethod(methods.value, ctx->NeedAuth);
    if (method == kMethodUserPass) {
        const std::string choice = bytes({0x05, kMethodUserPass});
        auto written = co_await conn->write(asio::buffer(choice));
        if (written.error) co_return written.error.message();
        auto authenticating = BasicAuthen(reader, conn, ctx);
        co_return co_await std::move(authenticating);
    }
    if (method == kMethodNoAuth) {
        const std::string choice = bytes({0x05, kMethodNoAuth});
        auto written = co_await conn->write(asio::buffer(choice));
        if (written.error) co_return written.error.message();
        co_return std::nullopt;
    }
    const std::string refusal = bytes({0x05, kMethodNoneAcceptable});
    co_await conn->write(asio::buffer(refusal));
    co_return "NO supported authentication mechanism";
}

asio::awaitable<std::optional<std::string>> Server::BasicAuthen(HandshakeReader* reader,
                                                                std::shared_ptr<TcpStream> conn, ProxyContext* ctx) {
    auto [login, readError] = co_await reader->read<Login>(readLogin);
    if (login.status == ParseStatus::Invalid) co_return login.error;
    if (readError) co_return readError.message();

    ctx->BasicAuth = Credentials{login.value.user, login.value.password, ""};
    // With local authentication off every login is welcome: a client that
    // offers only user/password must not be locked out of an open port.
    const bool accepted = !ctx->NeedAuth || Hooks::instance().authValid(login.value.user, login.value.password);
    const std::string status = bytes({kLoginVersion, static_cast<uint8_t>(accepted ? 0x00 : 0x01)});
    auto written = co_await conn->write(asio::buffer(status));
    if (written.error) co_return written.error.message();
    if (!accepted) co_return "USER authentication failed";
    co_return std::nullopt;
}

asio::awaitable<ConnectionEnd> Server::ServeForward(HandshakeReader* reader, std::shared_ptr<TcpStream> conn,
                                                    ProxyContext ctx, std::shared_ptr<StreamDeadline> deadline,
                                                    std::shared_ptr<DirectAhead> ahead) {
    CloseAtEnd closeAtEnd{conn};
    UnusedAheadAtEnd unusedAtEnd{ahead, *parent_.upstream};
    auto [request, readError] = co_await reader->read<Socks5Request>(readCommand);
    deadline->finish();
    const bool isConnect = request.status == ParseStatus::Done && request.value.Command == kCommandConnect;
    if (isConnect) parent_.upstream->connectAsked();
    // Only a CONNECT takes it; a UDP association dials nothing before its
    // first datagram.
    if (!isConnect) parent_.upstream->aheadUnused(ahead);
    if (request.status == ParseStatus::Invalid) {
        // Refused here with its reply: a malformed request never reaches the
        // upstream, whose refusal would end every other client's session on
        // the port's shared connection and count against the upstream.
        if (auto fault = requestFault(reader->available())) {
            const std::string reply = failureReply(fault->rep);
            co_await conn->write(asio::buffer(reply));
        }
        co_return refusal(request.error);
    }
    if (readError) {
        if (reader->available().size() < 3) co_return refusal("Failed to get command version: " + readError.message());
        co_return refusal(readError.message());
    }

    reader->handBack();
    if (request.value.Command == kCommandConnect) {
        auto connecting = connectCommand(std::move(ctx), conn, std::move(request.value), std::move(ahead));
        co_return co_await std::move(connecting);
    }
    // readCommand lets nothing but CONNECT and UDP ASSOCIATE through. An
    // association holds a socket of its own.
    if (!conn->mayHold(Holding::UdpSocket)) {
        const std::string reply = failureReply(kReplyNotAllowed);
        co_await conn->write(asio::buffer(reply));
        co_return refusal("no UDP socket: other accounts' connections hold their share of open files");
    }
    auto associating = udpCommand(std::move(ctx), conn, std::move(request.value), parent_.upstream, associations_);
    co_await std::move(associating);
    co_return "UDP association ended";
}

asio::awaitable<ConnectionEnd> Server::connectCommand(ProxyContext ctx, std::shared_ptr<TcpStream> conn,
                                                      Socks5Request request, std::shared_ptr<DirectAhead> ahead) {
    auto upstream = parent_.upstream;
    auto requesting =
        upstream->GetProxyConnectionAuth(std::move(ctx), request.Packet, std::move(ahead), Requester::Client, conn);
    Tunnel tunnel = co_await std::move(requesting);
    if (!tunnel) {
        // The client hears why, as RFC 1928 has it, when the upstream said.
        if (tunnel.refusal != 0) {
            const std::string reply = failureReply(tunnel.refusal);
            co_await conn->write(asio::buffer(reply));
        }
        if (tunnel.overShare) co_return refusal(make_error_code(ProxyErrc::over_share).message());
        co_return "PROXY connection failed";
    }

    auto written = co_await conn->write(asio::buffer(tunnel.reply));
    if (written.error) {
        tunnel.stream->close();
        co_return "reply to the client: " + written.error.message();
    }
    auto relaying = forwards_.relay(parent_.traffic, conn, tunnel.stream);
    co_return relayed(co_await std::move(relaying));
}

}  // namespace zantaro::core::proxy
