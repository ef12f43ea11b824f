#include "proxy/http_engine.h"

#include "hooks.h"
#include "proxy/closing_reply.h"
#include "proxy/dead_loop.h"
#include "proxy/handshake_reader.h"
#include "proxy/http_request_carrier.h"
#include "proxy/stream_deadline.h"
#include "proxy/wire/http_forward_head.h"
#include "proxy/wire/http_replies.h"
#include "proxy/wire/http_request_check.h"
#include "proxy/wire/http_request_head.h"
#include "proxy/wire/socks5_request.h"
#include "timeouts.h"
#include "utils/host_port.h"
#include "utils/logger.h"

#include <boost/asio/this_coro.hpp>

namespace zantaro::core::proxy {
namespace {

// A client connection that ended while the engine worked for it: a move of
// the port closed it where the new sockets take no client.
constexpr const char* kEndedBeforeItsTunnel = "ended before its tunnel";

struct HeadRead {
    HTTPRequest request;
    std::optional<std::string> failure;
    std::string_view reply;  // what the client is told of the failure, if anything
};

// Reads until the head is complete (most clients send it in the first packet),
// within the client's handshake time and the head size limit. Bytes the client
// sent behind its head go back to the connection, ahead of later ones.
asio::awaitable<HeadRead> NewHTTPRequest(std::shared_ptr<TcpStream> conn, std::string received) {
    auto executor = co_await asio::this_coro::executor;
    auto deadline = StreamDeadline::arm(executor, Timeouts::current().clientHandshake, conn);
    BasicHandshakeReader<kMaxRequestHead> reader(conn, received);
    auto [head, readError] = co_await reader.read<RequestHead>(scanRequestHead);
    deadline->finish();
    if (head.status == ParseStatus::Invalid) {
        co_return HeadRead{{}, head.error, head.error == kHeadTooLarge ? kReplyHeadTooLarge : kReplyBadRequest};
    }
    if (readError == asio::error::eof) co_return HeadRead{{}, "EOF", {}};
    if (readError) co_return HeadRead{{}, "http decoder read err:" + readError.message(), {}};
    reader.handBack();

    HeadRead read;
    read.request.HeadBuf = std::move(head.value.bytes);
    read.request.Method = std::move(head.value.line.Method);
    read.request.hostOrURL = std::move(head.value.line.hostOrURL);
    co_return read;
}

bool checkLogin(const std::string& user, const std::string& password) {
    return Hooks::instance().authValid(user, password);
}

// The port a client connected to: its connection's own end.
uint16_t listeningPort(const TcpStream& conn) {
    const auto split = splitHostPort(conn.localAddress());
    const auto port = split ? parseDecimal(split.value().port) : std::nullopt;
    return port && *port > 0 && *port <= 0xFFFF ? static_cast<uint16_t>(*port) : 0;
}

// A request the port refuses: what the client is told, if anything, and why.
struct Refused {
    std::string_view reply;
    std::string why;
};

// Judges the connection's first request. One that may go on gets where it
// goes and its login filled in and, when it is a plain request, the carrier
// of the requests that may follow it on the connection. A plain function:
// the verdict stays out of the session's frame, which lasts as long as its
// relay.
std::optional<Refused> admit(HTTPRequest& request, ProxyContext& ctx, std::shared_ptr<HttpRequestCarrier>& carrier,
                             uint16_t ownPort) {
    RequestRules rules{ownPort, Hooks::instance().authEnabled(), checkLogin};
    RequestVerdict verdict = judgeRequest(RequestLine{request.Method, request.hostOrURL}, request.HeadBuf, rules);
    switch (verdict.refusal) {
        case RequestRefusal::None:
            break;
        case RequestRefusal::Unanswered:
            return Refused{{}, std::move(verdict.why)};
        case RequestRefusal::Login:
            return Refused{request.Method == "CONNECT" ? kReplyProxyAuthRequired : kReplyUnauthorized,
                           std::move(verdict.why)};
        case RequestRefusal::BadRequest:
            return Refused{kReplyBadRequest, std::move(verdict.why)};
        case RequestRefusal::NotImplemented:
            return Refused{kReplyNotImplemented, std::move(verdict.why)};
        case RequestRefusal::NoDestination:
            return Refused{kReplyProxyError, std::move(verdict.why)};
    }
    ctx.NeedAuth = rules.needLogin;
    ctx.BasicAuth = std::move(verdict.login);
    request.loginHeader = std::move(verdict.loginHeader);
    request.Host = verdict.host;
    if (request.Method != "CONNECT") carrier = std::make_shared<HttpRequestCarrier>(std::move(rules), verdict);
    return std::nullopt;
}

}  // namespace

asio::awaitable<ConnectionEnd> HTTP::ServeConn(std::shared_ptr<TcpStream> conn, std::string firstBytes,
                                               std::shared_ptr<DirectAhead> ahead) {
    auto self = shared_from_this();
    CloseAtEnd closeAtEnd{conn};
    UnusedAheadAtEnd unusedAtEnd{ahead, *parent_.upstream};
    auto reading = NewHTTPRequest(conn, std::move(firstBytes));
    HeadRead head = co_await std::move(reading);
    if (head.failure) {
        if (!head.reply.empty()) {
            auto refusing = sendClosingReply(conn, head.reply);
            co_await std::move(refusing);
        }
        co_return refusal(std::move(*head.failure));
    }
    HTTPRequest request = std::move(head.request);
    ProxyContext ctx;
    std::shared_ptr<HttpRequestCarrier> carrier;
    if (auto refused = admit(request, ctx, carrier, listeningPort(*conn))) {
        // A web page's request is closed unanswered, before any login is
        // asked for: it learns nothing.
        if (!refused->reply.empty()) {
            auto refusing = sendClosingReply(conn, refused->reply);
            co_await std::move(refusing);
        }
        co_return refusal(std::move(refused->why));
    }
    // Only a request this port takes has its line: a refused one leaves its
    // close line alone, within the refusal log's allowance.
    log::line(conn->connection(), request.Method + ":" + targetForLog(request.hostOrURL));
    auto forwarding = OutToTCP(conn, std::move(request), std::move(ctx), &ahead, std::move(carrier));
    co_return co_await std::move(forwarding);
}

asio::awaitable<ConnectionEnd> HTTP::OutToTCP(std::shared_ptr<TcpStream> conn, HTTPRequest request, ProxyContext ctx,
                                              std::shared_ptr<DirectAhead>* ahead,
                                              std::shared_ptr<HttpRequestCarrier> carrier) {
    auto checking = IsDeadLoop(conn->localAddress(), request.Host, Timeouts::current().loopCheckResolve);
    const bool loop = co_await std::move(checking);
    if (loop) co_return refusal("dead loop detected , " + request.Host);
    // Ended meanwhile (a move of its port): nothing is dialled for it.
    if (conn->isClosed()) co_return kEndedBeforeItsTunnel;

    auto packet = MakePaketActiveForward(request.Host);
    if (!packet) {
        auto refusing = sendClosingReply(conn, kReplyProxyError);
        co_await std::move(refusing);
        co_return refusal(packet.error());
    }
    auto upstream = parent_.upstream;
    auto requesting =
        upstream->GetProxyConnectionAuth(std::move(ctx), packet.value(), std::move(*ahead), Requester::Client, conn);
    Tunnel tunnel = co_await std::move(requesting);
    if (!tunnel) {
        auto refusing = sendClosingReply(conn, kReplyProxyError);
        co_await std::move(refusing);
        if (tunnel.overShare) co_return refusal(make_error_code(ProxyErrc::over_share).message());
        co_return "PROXY connection failed";
    }

    // Ended while its tunnel was dialled: a plain request's head would
    // still go upstream with the relay.
    if (conn->isClosed()) {
        tunnel.stream->close();
        co_return kEndedBeforeItsTunnel;
    }
    if (request.Method == "CONNECT") {
        auto written = co_await conn->write(asio::buffer(kReplyConnectionEstablished));
        if (written.error) {
            tunnel.stream->close();
            co_return written.error.message();
        }
    } else {
        // The head goes first in the relay, counted with what the client
        // sends after it, as every later head is.
        carrier->sendFirst(forwardHead(request.HeadBuf, request.loginHeader), request.HeadBuf.size());
    }
    // A relay can last hours: it does not hold the head.
    std::string().swap(request.HeadBuf);
    auto relaying = forwards_.relay(parent_.traffic, conn, tunnel.stream, carrier);
    ConnectionEnd end = relayed(co_await std::move(relaying));
    if (carrier && carrier->refusal()) end.reason = *carrier->refusal();
    co_return end;
}

}  // namespace zantaro::core::proxy
