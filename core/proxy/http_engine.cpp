#include "proxy/http_engine.h"

#include "hooks.h"
#include "proxy/dead_loop.h"
#include "proxy/http_basic_auth.h"
#include "proxy/http_forward_head.h"
#include "proxy/http_replies.h"
#include "proxy/socks5_request.h"
#include "proxy/stream_deadline.h"
#include "timeouts.h"
#include "utils/http_request_head.h"
#include "utils/logger.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

// GCC 12 sees Asio's recycled coroutine frames (aligned_alloc inside the
// frame's operator new, free inside its operator delete) inlined into one
// function here and reports a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zantaro::core::proxy {
namespace {

struct HeadRead {
    HTTPRequest request;
    std::optional<std::string> failure;
    std::string_view reply;  // what the client is told of the failure, if anything
};

// Reads until the head is complete (most clients send it in the first packet),
// within the client's handshake time and the head size limit.
asio::awaitable<HeadRead> NewHTTPRequest(std::shared_ptr<TcpStream> conn, std::string received) {
    auto executor = co_await asio::this_coro::executor;
    auto deadline = StreamDeadline::arm(executor, Timeouts::current().clientHandshake, conn);
    HeadScan scan = scanRequestHead(received);
    while (scan.status == HeadStatus::NeedMore) {
        const std::size_t have = received.size();
        received.resize(std::min(kMaxRequestHead, have + 4096));
        auto read = co_await conn->readSome(asio::buffer(received.data() + have, received.size() - have));
        received.resize(have + read.bytes);
        if (read.error || read.bytes == 0) {
            deadline->finish();
            if (read.error == asio::error::eof || read.bytes == 0) co_return HeadRead{{}, "EOF", {}};
            co_return HeadRead{{}, "http decoder read err:" + read.error.message(), {}};
        }
        scan = scanRequestHead(received);
    }
    deadline->finish();
    if (scan.status == HeadStatus::Malformed) co_return HeadRead{{}, scan.error, kReplyBadRequest};
    if (scan.status == HeadStatus::TooLarge) co_return HeadRead{{}, scan.error, kReplyHeadTooLarge};

    HeadRead head;
    head.request.headSize = scan.size;
    head.request.HeadBuf = std::move(received);
    auto line = parseRequestLine(head.request.HeadBuf);
    head.request.Method = line.value().Method;
    head.request.hostOrURL = line.value().hostOrURL;
    log::line(head.request.Method + ":" + targetForLog(head.request.hostOrURL));
    co_return head;
}

// Tells the client why, then lets it read that before the connection goes:
// what it still sends is drained for a moment, so the close is a FIN and not
// a reset that could destroy the answer on its way.
asio::awaitable<void> refuse(std::shared_ptr<TcpStream> conn, std::string_view reply) {
    constexpr std::chrono::milliseconds kLinger{500};
    constexpr std::size_t kMostDrained = 64 * 1024;
    auto written = co_await conn->write(asio::buffer(reply));
    if (written.error) co_return;
    conn->closeWrite();
    auto executor = co_await asio::this_coro::executor;
    auto deadline = StreamDeadline::arm(executor, kLinger, conn);
    char sink[4096];
    std::size_t drained = 0;
    while (drained < kMostDrained) {
        auto read = co_await conn->readSome(asio::buffer(sink));
        if (read.error || read.bytes == 0) break;
        drained += read.bytes;
    }
    deadline->finish();
}

bool checkLogin(const std::string& user, const std::string& password) {
    return Hooks::instance().authValid(user, password);
}

}  // namespace

std::size_t HTTP::forwardCount() {
    return forwards_.size();
}

boost::system::error_code HTTP::Close() {
    forwards_.closeAll();
    return {};
}

asio::awaitable<std::optional<std::string>> HTTP::ServeConn(std::shared_ptr<TcpStream> conn, std::string firstBytes) {
    auto self = shared_from_this();
    CloseAtEnd closeAtEnd{conn};
    auto reading = NewHTTPRequest(conn, std::move(firstBytes));
    HeadRead head = co_await std::move(reading);
    if (head.failure) {
        if (!head.reply.empty()) {
            auto refusing = refuse(conn, head.reply);
            co_await std::move(refusing);
        }
        co_return head.failure;
    }
    HTTPRequest request = std::move(head.request);
    const std::string_view headBytes = std::string_view(request.HeadBuf).substr(0, request.headSize);

    ProxyContext ctx;
    ctx.NeedAuth = Hooks::instance().authEnabled();
    if (ctx.NeedAuth) {
        auto verdict = BasicAuthReq(headBytes, checkLogin);
        if (!verdict.accepted) {
            const auto refusal = request.Method == "CONNECT" ? kReplyProxyAuthRequired : kReplyUnauthorized;
            auto refusing = refuse(conn, refusal);
            co_await std::move(refusing);
            co_return verdict.error;
        }
        ctx.BasicAuth = std::move(verdict.BasicAuth);
        request.loginHeader = std::move(verdict.header);
    }

    auto target = requestTarget(RequestLine{request.Method, request.hostOrURL}, headBytes);
    if (!target) {
        auto refusing = refuse(conn, kReplyBadRequest);
        co_await std::move(refusing);
        co_return target.error();
    }
    if (target.value().empty()) {
        auto refusing = refuse(conn, kReplyProxyError);
        co_await std::move(refusing);
        co_return "PROXY: no usable destination in " + targetForLog(request.hostOrURL);
    }
    request.Host = std::move(target.value());
    auto forwarding = OutToTCP(conn, std::move(request), std::move(ctx));
    co_return co_await std::move(forwarding);
}

asio::awaitable<std::optional<std::string>> HTTP::OutToTCP(std::shared_ptr<TcpStream> conn, HTTPRequest request,
                                                           ProxyContext ctx) {
    auto checking = IsDeadLoop(conn->localAddress(), request.Host, Timeouts::current().loopCheckResolve);
    const bool loop = co_await std::move(checking);
    if (loop) co_return "dead loop detected , " + request.Host;

    auto packet = MakePaketActiveForward(request.Host);
    if (!packet) {
        auto refusing = refuse(conn, kReplyProxyError);
        co_await std::move(refusing);
        co_return packet.error();
    }
    auto upstream = parent_.upstream;
    auto requesting = upstream->GetProxyConnectionAuth(std::move(ctx), packet.value());
    Tunnel tunnel = co_await std::move(requesting);
    if (!tunnel) {
        auto refusing = refuse(conn, kReplyProxyError);
        co_await std::move(refusing);
        co_return "PROXY connection failed";
    }

    const std::string_view head = std::string_view(request.HeadBuf).substr(0, request.headSize);
    const std::string_view early = std::string_view(request.HeadBuf).substr(request.headSize);
    if (request.Method == "CONNECT") {
        auto written = co_await conn->write(asio::buffer(kReplyConnectionEstablished));
        if (written.error) {
            tunnel.stream->close();
            co_return written.error.message();
        }
        // Bytes the client sent behind its CONNECT go on ahead of later ones.
        if (!early.empty()) conn->unread(early);
    } else {
        std::string outgoing = forwardHead(head, request.loginHeader);
        outgoing += early;
        // A failed write shows in the relay, which then ends at once.
        co_await tunnel.stream->write(asio::buffer(outgoing));
    }
    // A relay can last hours: it does not hold the head.
    std::string().swap(request.HeadBuf);
    auto relaying = forwards_.relay(parent_.traffic, conn, tunnel.stream);
    co_await std::move(relaying);
    co_return std::nullopt;
}

}  // namespace zantaro::core::proxy
