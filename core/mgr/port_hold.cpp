#include "mgr/port_hold.h"

#include "runtime.h"
#include "utils/close_on_exec.h"

#include <boost/asio/ip/v6_only.hpp>

#include <vector>

namespace zantaro::core {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

namespace {

boost::system::error_code bindTo(tcp::acceptor& socket, const tcp::endpoint& target, bool reuse) {
    boost::system::error_code ignored;
    socket.close(ignored);
    boost::system::error_code error = openCloseOnExec(socket, target.protocol());
    if (!error && target.address().is_v6() && target.address().is_unspecified()) {
        socket.set_option(ip::v6_only(false), error);  // every interface means IPv4 too
    }
    if (!error && reuse) socket.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) socket.bind(target, error);
    return error;
}

}  // namespace

Expected<TcpListener, std::string> holdPort(std::string_view address) {
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};
    std::vector<tcp::endpoint> targets{endpoint.value()};
    const auto& host = endpoint.value().address();
    // No IPv6 on this machine: every IPv4 interface.
    if (host.is_v6() && host.is_unspecified()) targets.emplace_back(tcp::v4(), endpoint.value().port());

    // On one of the connection loops, in turn: a client accepted there is
    // served there, without a hand-off from one thread to another.
    auto held = std::make_shared<tcp::acceptor>(Runtime::instance().connectionExecutor());
    boost::system::error_code error;
    for (const auto& target : targets) {
        // A bind without address reuse keeps out every other program, even
        // one that asks for reuse. Connections a killed instance left behind
        // (open or in TIME_WAIT) refuse such a bind, so the second try reuses.
        error = bindTo(*held, target, false);
        if (error == boost::asio::error::address_in_use) error = bindTo(*held, target, true);
        if (!error) return held;
    }
    boost::system::error_code ignored;
    held->close(ignored);
    return Unexpected{"listen tcp " + std::string(address) + ": " + error.message()};
}

std::string startListening(const TcpListener& held, std::string_view address) {
    boost::system::error_code error;
    // Accepted connections inherit the listener's address reuse. Without it,
    // those still closing after a kill would keep the port from being bound
    // again, by this process or the next one, even with reuse asked for.
    held->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) held->listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) return "listen tcp " + std::string(address) + ": " + error.message();
    return {};
}

}  // namespace zantaro::core
