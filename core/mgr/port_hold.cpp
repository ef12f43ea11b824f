#include "mgr/port_hold.h"

#include "proxy/tcp_stream.h"
#include "runtime.h"
#include "utils/close_on_exec.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

// A socket bound at `target` beside the core's own socket on the port at an
// address that overlaps it (`old`): both ask for SO_REUSEPORT, which the
// kernel grants between sockets of one account only. -1 with why not.
int bindBesideOwn(const tcp::endpoint& target, const PortListeners& old, boost::system::error_code& error) {
    const int yes = 1;
    const int fd = closeOnExecSocket(target.protocol().family(), SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        error = {errno, boost::system::system_category()};
        return -1;
    }
    const int off = 0;
    const bool dualStack = target.address().is_v6() && target.address().is_unspecified();
    // The old ones ask for the option only right before the bind: the seal
    // (sealHandedOver) clears it again a few calls later.
    const auto shareOld = [&] {
        old.forEach([&](const TcpListener& listener) {
            ::setsockopt(listener->native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        });
        return true;
    };
    if ((dualStack && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0 || !shareOld() ||
        ::bind(fd, target.data(), static_cast<socklen_t>(target.size())) != 0) {
        error = {errno, boost::system::system_category()};
        ::close(fd);
        return -1;
    }
    // At once, before anything else: the moment a socket of this account
    // could join the port is these few calls long. The seal looks for one
    // that did.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    old.forEach([&](const TcpListener& listener) {
        ::setsockopt(listener->native_handle(), SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    });
    forgetPortReuse(target.port());
    error.clear();
    return fd;
}

// Where a socket is held: bound the core's alone (bindExclusive), or beside
// the core's old socket on the port while the port moves from one to the
// other; then its descriptor is added to `shared`.
struct Beside {
    const PortListeners* old = nullptr;
    std::vector<int>* shared = nullptr;
    // Set: a twin another socket holds is left out, and this says why.
    std::string* twinRefused = nullptr;
};

// The socket held at `target`, on `loop`. The socket meets the reactor only
// once it is bound: a port another program holds, tried again and again
// while it waits, costs a socket, its binds and a close, nothing more.
Expected<TcpListener, boost::system::error_code> holdAt(const tcp::endpoint& target, const asio::any_io_executor& loop,
                                                        const Beside& beside = {}) {
    bool overlapsOld = false;
    if (beside.old) {
        beside.old->forEach([&](const TcpListener& listener) {
            boost::system::error_code ignored;
            const auto at = listener->local_endpoint(ignored);
            ip::v6_only v6Only(false);
            if (at.address().is_v6()) listener->get_option(v6Only, ignored);
            // A dual-stack target, as bindExclusive makes every IPv6 wildcard.
            overlapsOld = overlapsOld || (at.port() == target.port() &&
                                          addressesOverlap(at.address(), v6Only.value(), target.address(), false));
        });
    }
    boost::system::error_code error;
    const int fd = overlapsOld ? bindBesideOwn(target, *beside.old, error) : bindExclusive(target, error);
    if (fd < 0) return Unexpected{error};
    auto held = std::make_shared<tcp::acceptor>(loop);
    held->assign(target.protocol(), fd, error);
    if (!error) {
        if (overlapsOld) beside.shared->push_back(fd);
        return held;
    }
    ::close(fd);
    return Unexpected{error};
}

// The held socket on `held`'s loopback twin, on the same loop (an instance
// serves both from there); a null socket where none applies or this machine
// has no IPv6.
Expected<TcpListener, std::string> holdTwin(const TcpListener& held, const Beside& beside) {
    const auto twin = loopbackTwinOf(*held);
    if (!twin) return TcpListener{};
    boost::system::error_code error;
    const tcp::endpoint target(*twin, held->local_endpoint(error).port());
    if (error) return Unexpected{listenText(target) + error.message()};
    auto socket = holdAt(target, held->get_executor(), beside);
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

// The port's sockets at `address`, each bound as `beside` says.
Expected<PortListeners, std::string> holdPortAt(std::string_view address, const Beside& beside) {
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
        auto held = holdAt(target, Runtime::instance().connectionExecutor(), beside);
        if (!held) {
            error = held.error();
            continue;
        }
        auto twin = holdTwin(held.value(), beside);
        if (twin) return PortListeners{held.value(), twin.value()};
        if (beside.twinRefused) {
            *beside.twinRefused = twin.error();
            return PortListeners{held.value(), nullptr};
        }
        // The port is not the user's while another socket answers `localhost` there.
        PortListeners{held.value(), nullptr}.close();
        return Unexpected{twin.error()};
    }
    return Unexpected{"listen tcp " + std::string(address) + ": " + error.message()};
}

}  // namespace

Expected<PortListeners, std::string> holdPort(std::string_view address) {
    return holdPortAt(address, {});
}

Expected<PortListeners, std::string> holdPortTwinIfFree(std::string_view address, std::string& twinRefused) {
    return holdPortAt(address, {.twinRefused = &twinRefused});
}

namespace {

// Where `fd` is bound, for a line.
tcp::endpoint boundAt(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    tcp::endpoint at;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && length <= at.capacity()) {
        std::memcpy(at.data(), &local, length);
        at.resize(length);
    }
    return at;
}

void dropPortReuse(const PortListeners& sockets) {
    const int off = 0;
    sockets.forEach([&](const TcpListener& listener) {
        ::setsockopt(listener->native_handle(), SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    });
}

}  // namespace

Expected<HandedOver, std::string> holdPortBeside(std::string_view address, const PortListeners& held) {
    HandedOver handed;
    auto sockets = holdPortAt(address, {&held, &handed.shared});
    if (sockets) {
        handed.sockets = sockets.value();
        return handed;
    }
    // The old ones may have been given SO_REUSEPORT for the bind: they are
    // the core's alone again.
    held.forEach([](const TcpListener& listener) { sealExclusive(listener->native_handle()); });
    return Unexpected{sockets.error()};
}

std::string sealHandedOver(const HandedOver& handed, const PortListeners& held) {
    if (handed.shared.empty()) return {};
    // Every socket of the port drops the option first, then each is sealed
    // (the port's cached reuse state reset, and a listener beside looked for).
    dropPortReuse(held);
    const int off = 0;
    for (const int fd : handed.shared) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    for (const int fd : handed.shared) {
        if (const auto error = sealExclusive(fd)) return listenText(boundAt(fd)) + error.message();
    }
    return {};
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

PortListeners stopListeningHere(const PortListeners& listening) {
    if (!listening) return {};
    PortListeners held{heldAgain(listening.main), listening.twin ? heldAgain(listening.twin) : nullptr};
    if (held.main && (held.twin || !listening.twin)) return held;
    held.close();
    return {};
}

}  // namespace zantaro::core
