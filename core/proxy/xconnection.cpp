/*
 * Holds an instance's QUIC upstream connection behind XConnection and dials it. connectForwardQuic
 * resolves the address, dials with the current handshake, idle and keep-alive timeouts, and sends
 * the credential datagram. Only after all of that does it wrap the connection in XConnectionQuic.
 * OpenStreamSync, Close and CloseWhenIdle reach conn_ only under lockClose_. Close also resets
 * conn_, so afterwards quic() gives null and a new stream fails with eof.
 */
#include "proxy/xconnection.h"

#include "proxy/quic/quic_stream.h"
#include "proxy/wire/socks5_auth.h"
#include "timeouts.h"
#include "utils/host_port.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core::proxy {

asio::awaitable<std::pair<StreamPtr, boost::system::error_code>> XConnectionQuic::OpenStreamSync(
    std::chrono::milliseconds timeout) {
    // The shared_ptr copy taken under the lock keeps the connection alive across the await, even
    // if Close resets conn_ meanwhile.
    auto conn = quic();
    if (!conn) co_return std::pair{StreamPtr(), boost::system::error_code(asio::error::eof)};
    auto [id, error] = co_await conn->openStream(timeout);
    if (error) co_return std::pair{StreamPtr(), error};
    // The stream wrapper gets its own owner of the connection along with the stream id.
    StreamPtr stream = std::make_shared<wrapQuicStreamCloser>(conn, id);
    co_return std::pair{stream, boost::system::error_code{}};
}

boost::system::error_code XConnectionQuic::Close() {
    std::lock_guard lock(lockClose_);
    if (conn_) conn_->close(0, "");
    conn_.reset();
    return {};
}

void XConnectionQuic::CloseWhenIdle() {
    std::lock_guard lock(lockClose_);
    if (conn_) conn_->closeWhenIdle();
}

std::shared_ptr<QuicConnection> XConnectionQuic::quic() {
    std::lock_guard lock(lockClose_);
    return conn_;
}

asio::awaitable<std::shared_ptr<XConnection>> connectForwardQuic(std::string proxyUrl, Credentials auth,
                                                                 QuicConnection::Strand strand) {
    const auto timeouts = Timeouts::current();
    auto logFailure = [&proxyUrl](const std::string& error) { log::line(error + " " + proxyUrl); };

    auto split = splitHostPort(proxyUrl);
    if (!split) {
        logFailure(split.error());
        co_return nullptr;
    }
    auto executor = co_await asio::this_coro::executor;
    asio::ip::udp::resolver resolver(executor);
    auto [resolveError, results] =
        co_await resolver.async_resolve(split.value().host, split.value().port, asio::as_tuple(asio::use_awaitable));
    if (resolveError || results.empty()) {
        logFailure(resolveError ? resolveError.message() : "no address");
        co_return nullptr;
    }

    QuicDialOptions options;
    options.handshakeTimeout = timeouts.quicDial;
    options.idleTimeout = timeouts.quicIdle;
    options.keepAlive = timeouts.keepAlive;
    // Only the first resolved endpoint is dialled.
    auto dialing = QuicConnection::dial(results.begin()->endpoint(), options, strand);
    auto dialed = co_await std::move(dialing);
    if (!dialed) {
        const Failure& failure = dialed.error();
        logFailure(failure.text.empty() ? failure.code.message() : failure.text);
        co_return nullptr;
    }
    auto connection = std::move(dialed).value();

    auto datagram = credentialDatagram(auth.Username, auth.Password);
    // The result starts as a failure, so a credential datagram that cannot be built counts the
    // same as a failed send.
    boost::system::error_code sent = make_error_code(ProxyErrc::quic_failure);
    if (datagram) {
        auto sending = connection->sendDatagram(datagram.value());
        sent = co_await std::move(sending);
    }
    if (sent) {
        // The dialled connection is closed here because no XConnection takes ownership of it.
        connection->close(0, "");
        co_return nullptr;
    }
    co_return std::make_shared<XConnectionQuic>(connection);
}

}  // namespace zantaro::core::proxy
