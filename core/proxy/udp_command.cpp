/*
 * Handles a SOCKS5 UDP ASSOCIATE on an accepted client connection. It checks that the request
 * names the client's own host, or no host at all, and asks net::whoseClient which account the
 * client belongs to. It then binds a UDP socket on the address the client reached, on a port the
 * system picks, and writes the success reply naming that socket. Finally it hands the socket, the
 * TCP connection and the expected sender to a UdpAssociation and waits until serveUDP() ends.
 */
#include "proxy/udp_command.h"

#include "proxy/udp_association.h"
#include "utils/close_on_exec.h"
#include "utils/ip_address.h"
#include "utils/logger.h"
#include "whose_client.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstring>

namespace zantaro::core::proxy {
namespace {

namespace ip = asio::ip;

// A 4-byte string is read as IPv4 and a 16-byte one as IPv6. Any other length, an empty one
// included, gives nothing.
std::optional<ip::address> fromBytes(const std::string& bytes) {
    if (bytes.size() == 4) {
        ip::address_v4::bytes_type raw;
        std::memcpy(raw.data(), bytes.data(), raw.size());
        return ip::address(ip::address_v4(raw));
    }
    if (bytes.size() == 16) {
        ip::address_v6::bytes_type raw;
        std::memcpy(raw.data(), bytes.data(), raw.size());
        // IPv6 addresses go through unmapped() so they compare with the peer in the same form it
        // is given below.
        return unmapped(ip::address(ip::address_v6(raw)));
    }
    return std::nullopt;
}

// The bytes come out in network order, 4 for IPv4 and 16 for IPv6, which is the form fromBytes
// reads back.
std::string rawBytes(const ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    const auto bytes = address.to_v6().to_bytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::optional<ip::udp::endpoint> udpClientEndpoint(const address& requested, const ip::address& peer) {
    // A request that names a domain is refused before its IP bytes are looked at.
    if (!requested.Name.empty()) return std::nullopt;
    const auto host = unmapped(peer);
    const auto named = fromBytes(requested.IP);
    if (!named) return std::nullopt;
    if (!named->is_unspecified() && *named != host) return std::nullopt;
    // The host is always the TCP peer's, never the requested bytes. A requested port of 0 stays 0
    // here.
    return ip::udp::endpoint(host, static_cast<unsigned short>(requested.Port));
}

asio::awaitable<void> udpCommand(ProxyContext ctx, std::shared_ptr<TcpStream> conn, Socks5Request request,
                                 std::shared_ptr<Upstream> upstream, TunnelList& tunnels) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code error;
    const auto local = conn->socket().local_endpoint(error);
    if (error) co_return;
    const auto remote = conn->socket().remote_endpoint(error);
    if (error) co_return;
    const auto from = udpClientEndpoint(request.Address, remote.address());
    if (!from) co_return;

    // A client of this machine is known by its account: datagrams of any
    // other account do not pass for its own.
    const auto verdict = net::whoseClient(net::Listener::UdpAssociate, local, remote);
    // A refused account gets a not-allowed failure reply, and no UDP socket is opened.
    if (verdict.refusal) {
        log::line(conn->connection(), "udp associate from " + endpointText(remote) + " refused: " + *verdict.refusal);
        const std::string refusal = failureReply(kReplyNotAllowed);
        co_await conn->write(asio::buffer(refusal));
        co_return;
    }
    UdpClient expected{*from, verdict.owner.uid};

    // The association's socket is where the client reached the port, at a
    // port of the system's choosing.
    const auto here = unmapped(local.address());
    // Port 0 lets the system choose the port. The real port is read back from local_endpoint when
    // the reply is built.
    ip::udp::socket socket(executor);
    const ip::udp::endpoint endpoint(here, 0);
    error = openCloseOnExec(socket, endpoint.protocol());
    if (!error) socket.bind(endpoint, error);
    // On any open or bind error the coroutine returns without writing a reply.
    if (error) co_return;

    // The reply names the same address the socket was bound to, in raw bytes, with the port the
    // system assigned.
    const address replyAddress{{}, rawBytes(here), socket.local_endpoint(error).port()};
    auto reply = sendReply(kReplySucceeded, &replyAddress);
    auto written = co_await conn->write(asio::buffer(reply.value()));
    if (written.error) co_return;

    // The socket, the client connection and the expected sender move into the association, which
    // owns them from here on.
    auto association = std::make_shared<UdpAssociation>(executor, std::move(socket), conn, std::move(expected),
                                                        std::move(upstream), std::move(ctx), tunnels);
    auto serving = association->serveUDP();
    co_await std::move(serving);
}

}  // namespace zantaro::core::proxy
