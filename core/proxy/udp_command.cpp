#include "proxy/udp_command.h"

#include "proxy/udp_association.h"
#include "utils/close_on_exec.h"
#include "utils/ip_address.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstring>

namespace zantaro::core::proxy {
namespace {

namespace ip = asio::ip;

std::optional<ip::address> fromBytes(const std::string& bytes) {
    if (bytes.size() == 4) {
        ip::address_v4::bytes_type raw;
        std::memcpy(raw.data(), bytes.data(), raw.size());
        return ip::address(ip::address_v4(raw));
    }
    if (bytes.size() == 16) {
        ip::address_v6::bytes_type raw;
        std::memcpy(raw.data(), bytes.data(), raw.size());
        return unmapped(ip::address(ip::address_v6(raw)));
    }
    return std::nullopt;
}

std::string rawBytes(const ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    const auto bytes = address.to_v6().to_bytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::optional<ip::address> udpBindAddress(const address& requested, const ip::address& local) {
    if (!requested.Name.empty()) return std::nullopt;
    const auto here = unmapped(local);
    const auto wanted = fromBytes(requested.IP);
    if (!wanted || wanted->is_unspecified()) return here;
    if (*wanted == here) return here;
    return std::nullopt;
}

asio::awaitable<void> udpCommand(ProxyContext ctx, std::shared_ptr<TcpStream> conn, Socks5Request request,
                                 std::shared_ptr<Upstream> upstream) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code error;
    const auto local = conn->socket().local_endpoint(error);
    if (error) co_return;
    const auto remote = conn->socket().remote_endpoint(error);
    if (error) co_return;
    const auto bindAt = udpBindAddress(request.Address, local.address());
    if (!bindAt) co_return;

    ip::udp::socket socket(executor);
    const ip::udp::endpoint endpoint(*bindAt, static_cast<unsigned short>(request.Address.Port));
    error = openCloseOnExec(socket, endpoint.protocol());
    if (!error) socket.bind(endpoint, error);
    if (error) co_return;

    const address replyAddress{{}, rawBytes(*bindAt), socket.local_endpoint(error).port()};
    auto reply = sendReply(kReplySucceeded, &replyAddress);
    auto written = co_await conn->write(asio::buffer(reply.value()));
    if (written.error) co_return;

    auto association = std::make_shared<UdpAssociation>(executor, std::move(socket), conn, remote.address(),
                                                        std::move(upstream), std::move(ctx));
    auto serving = association->serveUDP();
    co_await std::move(serving);
}

}  // namespace zantaro::core::proxy
