#include "mgr/port_hold.h"

#include "proxy/tcp_stream.h"
#include "runtime.h"
#include "utils/close_on_exec.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zantaro::core {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

namespace {

boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

// A plain socket bound to `target`, or -1 and why not. The socket meets the
// reactor only once it is bound: a port another program holds, tried again
// and again while it waits, costs a socket, its binds and a close, nothing
// more.
int bindPlain(const tcp::endpoint& target, boost::system::error_code& error) {
    const int fd = closeOnExecSocket(target.protocol().family(), SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        error = lastError();
        return -1;
    }
    const int on = 1, off = 0;
    // Every interface means IPv4 too.
    if (target.address().is_v6() && target.address().is_unspecified() &&
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
        error = lastError();
        ::close(fd);
        return -1;
    }
    // A bind without address reuse keeps out every other program, even one
    // that asks for reuse. Connections a killed instance left behind (open or
    // in TIME_WAIT) refuse such a bind, so the second try, on the same
    // socket, reuses.
    int bound = ::bind(fd, target.data(), static_cast<socklen_t>(target.size()));
    if (bound != 0 && errno == EADDRINUSE && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) {
        bound = ::bind(fd, target.data(), static_cast<socklen_t>(target.size()));
    }
    if (bound != 0) {
        error = lastError();
        ::close(fd);
        return -1;
    }
    error.clear();
    return fd;
}

// The start of an error's text about `target`.
std::string listenText(const tcp::endpoint& target) {
    return "listen tcp " + proxy::endpointText(target) + ": ";
}

// The held socket on `held`'s loopback twin; a null socket where none
// applies or this machine has no IPv6.
Expected<TcpListener, std::string> holdTwin(const TcpListener& held) {
    const auto twin = loopbackTwinOf(*held);
    if (!twin) return TcpListener{};
    boost::system::error_code error;
    const tcp::endpoint target(*twin, held->local_endpoint(error).port());
    const int fd = error ? -1 : bindPlain(target, error);
    if (fd < 0) {
        if (addressMissingHere(error)) return TcpListener{};
        return Unexpected{listenText(target) + error.message()};
    }
    // On the loop of the port's own socket: an instance serves both from there.
    auto socket = std::make_shared<tcp::acceptor>(held->get_executor());
    socket->assign(target.protocol(), fd, error);
    if (!error) return socket;
    ::close(fd);
    return Unexpected{listenText(target) + error.message()};
}

}  // namespace

Expected<PortListeners, std::string> holdPort(std::string_view address) {
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};
    std::vector<tcp::endpoint> targets{endpoint.value()};
    const auto& host = endpoint.value().address();
    // No IPv6 on this machine: every IPv4 interface.
    if (host.is_v6() && host.is_unspecified()) targets.emplace_back(tcp::v4(), endpoint.value().port());

    boost::system::error_code error;
    for (const auto& target : targets) {
        const int fd = bindPlain(target, error);
        if (fd < 0) continue;
        // On one of the connection loops, in turn: a client accepted there is
        // served there, without a hand-off from one thread to another.
        auto held = std::make_shared<tcp::acceptor>(Runtime::instance().connectionExecutor());
        held->assign(target.protocol(), fd, error);
        if (error) {
            ::close(fd);
            continue;
        }
        auto twin = holdTwin(held);
        if (twin) return PortListeners{held, twin.value()};
        // The port is not the user's while another socket answers `localhost` there.
        PortListeners{held, nullptr}.close();
        return Unexpected{twin.error()};
    }
    return Unexpected{"listen tcp " + std::string(address) + ": " + error.message()};
}

std::string startListening(const PortListeners& held, std::string_view address) {
    std::string failed;
    held.forEach([&](const TcpListener& listener) {
        if (!failed.empty()) return;
        boost::system::error_code error;
        // Accepted connections inherit the listener's address reuse. Without
        // it, those still closing after a kill would keep the port from being
        // bound again, by this process or the next one, even with reuse asked
        // for.
        listener->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) listener->listen(boost::asio::socket_base::max_listen_connections, error);
        if (!error) return;
        failed = listener == held.main ? "listen tcp " + std::string(address) + ": " + error.message()
                                       : listenText(listener->local_endpoint(error)) + error.message();
    });
    return failed;
}

}  // namespace zantaro::core
