// A client connection of a port as the accept loop hands it on: the core's
// end as a byte stream with its place among the process's open descriptors
// (core/descriptor_reserve.h), the other end a socket of the account the
// test names. The share of other accounts is set so that the connection's
// own socket fills it: whatever more the connection asks for is past it.
#pragma once

#include "descriptor_reserve.h"
#include "proxy/tcp_stream.h"
#include "support/loopback.h"
#include "support/other_account.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>

namespace zantaro::test {

struct PlacedClient {
    std::shared_ptr<core::proxy::TcpStream> stream;
    tcp::socket app;
};

// Nothing when the connection could not be made or was refused its place.
// The share stays set until core::setReserveForTesting({}).
template <typename Executor>
std::optional<PlacedClient> placedClientAtTheShare(uid_t account, const Executor& executor, asio::io_context& appIo) {
    core::ReserveForTesting reserve;
    reserve.share = core::reserveNumbers().unasked + core::reserveNumbers().otherAccounts + 1;
    core::setReserveForTesting(reserve);
    tcp::acceptor acceptor(appIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto app = tcpConnectionOf(account, appIo, acceptor.local_endpoint().port());
    if (!app) return std::nullopt;
    tcp::socket inner(executor);
    acceptor.accept(inner);
    auto place = core::ConnectionPlace::take();
    if (!place || place->admit(inner)) return std::nullopt;
    auto stream = std::make_shared<core::proxy::TcpStream>(std::move(inner));
    stream->setPlace(std::make_shared<core::ConnectionPlace>(std::move(*place)));
    return PlacedClient{std::move(stream), std::move(*app)};
}

}  // namespace zantaro::test
