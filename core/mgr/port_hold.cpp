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

#include <functional>
#include <mutex>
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

std::mutex besideBindHookMutex;
std::function<void(const tcp::endpoint&)> besideBindHookFn;

std::function<void(const tcp::endpoint&)> besideBindHook() {
    std::lock_guard lock(besideBindHookMutex);
    return besideBindHookFn;
}

// A socket bound at `target` beside the core's own socket on the port at an
// address that overlaps it (`old`): both ask for SO_REUSEPORT, which the
// kernel grants between sockets of one account only. -1 with why not.
int bindBesideOwn(const tcp::endpoint& target, const PortListeners& old, boost::system::error_code& error) {
    const int yes = 1;
    const int off = 0;
    const int fd = closeOnExecSocket(target.protocol().family(), SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        error = {errno, boost::system::system_category()};
        return -1;
    }
    const auto fail = [&] {
        error = {errno, boost::system::system_category()};
        ::close(fd);
        return -1;
    };
    const bool dualStack = target.address().is_v6() && target.address().is_unspecified();
    if ((dualStack && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) {
        return fail();
    }
    // The old ones ask for the option only right before the bind: it is
    // cleared again a few calls later (or by holdPortBeside's seal of the old
    // ones when the bind fails).
    old.forEachSocket([&](const TcpListener& listener) {
        ::setsockopt(listener->native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    });
    if (::bind(fd, target.data(), static_cast<socklen_t>(target.size())) != 0) return fail();
    if (const auto hook = besideBindHook()) hook(target);
    // At once, before anything else: the moment a socket of this account
    // could join the port is these few calls long. The seal looks for one
    // that did.
    std::vector<int> own{fd};
    old.forEachSocket([&](const TcpListener& listener) { own.push_back(listener->native_handle()); });
    for (const int socket : own) ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    forgetPortReuse(target.port(), own);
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
// while it waits, costs a socket, its binds and a close, nothing more. An
// old socket of the port already at `target` is taken over as it is (the
// loopback pair turning into the listening pair on a way back to loopback,
// or the other way): no moment without it.
Expected<TcpListener, boost::system::error_code> holdAt(const tcp::endpoint& target, const asio::any_io_executor& loop,
                                                        const Beside& beside = {}) {
    bool overlapsOld = false;
    TcpListener there;
    if (beside.old) {
        beside.old->forEachSocket([&](const TcpListener& listener) {
            boost::system::error_code ignored;
            const auto at = listener->local_endpoint(ignored);
            ip::v6_only v6Only(false);
            if (at.address().is_v6()) listener->get_option(v6Only, ignored);
            const bool v6Wildcard = target.address().is_v6() && target.address().is_unspecified();
            if (at == target && !(v6Wildcard && v6Only.value())) there = listener;
            // A dual-stack target, as bindExclusive makes every IPv6 wildcard.
            overlapsOld = overlapsOld || (at.port() == target.port() &&
                                          addressesOverlap(at.address(), v6Only.value(), target.address(), false));
        });
    }
    if (there) return there;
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

// The loopback pair beside `held` where its address covers no loopback, on
// its loop; why not, naming the address, where another socket has one of
// them. An address this machine lacks (no IPv6) is left out.
Expected<void, std::string> holdLoopbackPair(PortListeners& held, const Beside& beside) {
    boost::system::error_code error;
    const tcp::endpoint at = held.main->local_endpoint(error);
    if (error) return Unexpected{listenText(at) + error.message()};
    size_t next = 0;
    for (const ip::address& address : loopbackLeftBy(at.address())) {
        const tcp::endpoint target(address, at.port());
        auto socket = holdAt(target, held.main->get_executor(), beside);
        if (!socket && addressMissingHere(socket.error())) continue;
        if (!socket) return Unexpected{listenText(target) + socket.error().message()};
        held.loopback[next++] = socket.value();
    }
    return {};
}

// The port's sockets at `address`, each bound as `beside` says.
Expected<PortListeners, std::string> holdPortAt(std::string_view address, const Beside& beside) {
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};
    tcp::endpoint target = endpoint.value();
    // On one of the connection loops, in turn: a client accepted there is
    // served there, without a hand-off from one thread to another. A move
    // stays on the old sockets' loop, whose sockets it may take over.
    const bool moving = beside.old && *beside.old;
    const auto loop = moving ? beside.old->main->get_executor() : Runtime::instance().connectionExecutor();
    auto held = holdAt(target, loop, beside);
    // No IPv6 on this machine: every IPv4 interface. Never where the port is
    // taken at an IPv6 address: that is said as taken.
    if (!held && target.address().is_v6() && target.address().is_unspecified() && addressMissingHere(held.error())) {
        target = tcp::endpoint(tcp::v4(), target.port());
        held = holdAt(target, loop, beside);
    }
    if (!held) return Unexpected{listenRefusal(address, held.error().message())};
    // What a failure closes: never an old socket taken over.
    const PortListeners old = moving ? *beside.old : PortListeners{};
    auto twin = holdTwin(held.value(), beside);
    // Where the caller takes the port without its twin, it hears why.
    if (!twin && beside.twinRefused) *beside.twinRefused = twin.error();
    if (!twin && !beside.twinRefused) {
        // The port is not the user's while another socket answers `localhost` there.
        PortListeners{held.value(), nullptr, {}}.closeOutside(old);
        return Unexpected{twin.error()};
    }
    PortListeners sockets{held.value(), twin ? twin.value() : nullptr, {}};
    // Nor while another socket answers loopback, where the user's clients
    // may still be set.
    if (auto paired = holdLoopbackPair(sockets, beside); !paired) {
        sockets.closeOutside(old);
        return Unexpected{paired.error()};
    }
    return sockets;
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
    sockets.forEachSocket([&](const TcpListener& listener) {
        ::setsockopt(listener->native_handle(), SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    });
}

}  // namespace

Expected<BoundBeside, std::string> holdPortBeside(std::string_view address, const PortListeners& held) {
    BoundBeside bound;
    auto sockets = holdPortAt(address, {&held, &bound.shared});
    if (sockets) {
        bound.sockets = sockets.value();
        return bound;
    }
    // The old ones may have been given SO_REUSEPORT for the bind: they are
    // the core's alone again.
    held.forEachSocket([](const TcpListener& listener) { sealExclusive(listener->native_handle()); });
    return Unexpected{sockets.error()};
}

std::string sealBoundBeside(const BoundBeside& bound, const PortListeners& held) {
    if (bound.shared.empty()) return {};
    // Every socket of the port drops the option first, then each is sealed
    // (the port's cached reuse state reset, and a listener beside looked for).
    dropPortReuse(held);
    const int off = 0;
    for (const int fd : bound.shared) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    for (const int fd : bound.shared) {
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
        failed = listener == held.main ? listenRefusal(address, error.message())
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
    // The loopback pair never listens: it stays as it is.
    PortListeners held{heldAgain(listening.main), listening.twin ? heldAgain(listening.twin) : nullptr,
                       listening.loopback};
    if (held.main && (held.twin || !listening.twin)) return held;
    held.close();
    return {};
}

void setOnBindBesideForTesting(std::function<void(const tcp::endpoint&)> hook) {
    std::lock_guard lock(besideBindHookMutex);
    besideBindHookFn = std::move(hook);
}

}  // namespace zantaro::core
