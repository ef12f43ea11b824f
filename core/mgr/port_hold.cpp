#include "mgr/port_hold.h"

#include "proxy/tcp_stream.h"
#include "runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>

#include <vector>

namespace zantaro::core {

namespace asio = boost::asio;
namespace ip = asio::ip;
using tcp = ip::tcp;

namespace {

// The start of an error's text about `target`.
std::string listenText(const tcp::endpoint& target) {
    return "listen tcp " + proxy::endpointText(target) + ": ";
}

// The socket held at `target`, on `loop`. The socket meets the reactor only
// once it is bound: a port another program holds, tried again and again
// while it waits, costs a socket, its binds and a close, nothing more.
Expected<TcpListener, boost::system::error_code> holdAt(const tcp::endpoint& target,
                                                        const asio::any_io_executor& loop) {
    boost::system::error_code error;
    const int fd = bindExclusive(target, error);
    if (fd < 0) return Unexpected{error};
    auto held = std::make_shared<tcp::acceptor>(loop);
    held->assign(target.protocol(), fd, error);
    if (!error) return held;
    ::close(fd);
    return Unexpected{error};
}

// The held socket on `held`'s loopback twin, on the same loop (an instance
// serves both from there); a null socket where none applies or this machine
// has no IPv6.
Expected<TcpListener, std::string> holdTwin(const TcpListener& held) {
    const auto twin = loopbackTwinOf(*held);
    if (!twin) return TcpListener{};
    boost::system::error_code error;
    const tcp::endpoint target(*twin, held->local_endpoint(error).port());
    if (error) return Unexpected{listenText(target) + error.message()};
    auto socket = holdAt(target, held->get_executor());
    if (socket) return socket.value();
    if (addressMissingHere(socket.error())) return TcpListener{};
    return Unexpected{listenText(target) + socket.error().message()};
}

// `listening` as a held socket again: a new object on the same loop owns its
// descriptor, and the old one, which the instance's accept loop waits on, is
// left closed to it. Null when it was closed meanwhile.
TcpListener heldAgain(const TcpListener& listening) {
    boost::system::error_code error;
    const auto protocol = listening->local_endpoint(error).protocol();
    if (error) return nullptr;
    // Whatever waits on it ends as on a close.
    const int fd = listening->release(error);
    if (error) return nullptr;
    stopListeningExclusive(fd);
    auto held = std::make_shared<tcp::acceptor>(listening->get_executor());
    held->assign(protocol, fd, error);
    if (!error) return held;
    ::close(fd);
    return nullptr;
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
        // On one of the connection loops, in turn: a client accepted there is
        // served there, without a hand-off from one thread to another.
        auto held = holdAt(target, Runtime::instance().connectionExecutor());
        if (!held) {
            error = held.error();
            continue;
        }
        auto twin = holdTwin(held.value());
        if (twin) return PortListeners{held.value(), twin.value()};
        // The port is not the user's while another socket answers `localhost` there.
        PortListeners{held.value(), nullptr}.close();
        return Unexpected{twin.error()};
    }
    return Unexpected{"listen tcp " + std::string(address) + ": " + error.message()};
}

std::string startListening(const PortListeners& held, std::string_view address) {
    std::string failed;
    std::vector<int> listening;
    held.forEach([&](const TcpListener& listener) {
        if (!failed.empty()) return;
        const auto error = listenExclusive(listener->native_handle());
        if (!error) {
            listening.push_back(listener->native_handle());
            return;
        }
        boost::system::error_code ignored;
        failed = listener == held.main ? "listen tcp " + std::string(address) + ": " + error.message()
                                       : listenText(listener->local_endpoint(ignored)) + error.message();
    });
    // Half a port would take only the clients that reach that half.
    if (!failed.empty()) {
        for (const int fd : listening) stopListeningExclusive(fd);
    }
    return failed;
}

asio::awaitable<PortListeners> stopListening(PortListeners listening) {
    if (!listening) co_return PortListeners{};
    // Both live on one loop, where their accept loops wait.
    auto handing = [listening]() -> asio::awaitable<PortListeners> {
        PortListeners held{heldAgain(listening.main), listening.twin ? heldAgain(listening.twin) : nullptr};
        if (held.main && (held.twin || !listening.twin)) co_return held;
        held.close();
        co_return PortListeners{};
    };
    co_return co_await asio::co_spawn(listening.main->get_executor(), handing, asio::use_awaitable);
}

}  // namespace zantaro::core
