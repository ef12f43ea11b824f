#include "mgr/port_hold.h"

#include "proxy/tcp_stream.h"
#include "runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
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
// kernel grants between sockets of one account only; `oldAsked` is set once
// the old ones did. -1 with why not.
int bindBesideOwn(const tcp::endpoint& target, const PortListeners& old, bool& oldAsked,
                  boost::system::error_code& error) {
    const int yes = 1;
    const int off = 0;
    const int fd = socketFor(SocketPlace(target), error);
    if (fd < 0) return -1;
    const auto fail = [&] {
        error = {errno, boost::system::system_category()};
        ::close(fd);
        return -1;
    };
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) return fail();
    // The old ones ask for the option only right before the bind: it is
    // cleared again a few calls later (or by holdPortBeside's seal of the old
    // ones when the bind fails).
    old.forEachSocket([&](const TcpListener& listener) {
        ::setsockopt(listener->native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    });
    oldAsked = true;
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
    // Set once the old ones asked for SO_REUSEPORT for a bind beside them.
    bool* oldAskedReuse = nullptr;
    // Set: a twin another socket holds is left out, and this says why.
    std::string* twinRefused = nullptr;
};

// Binds a hold's sockets, each as `beside` says, on `loop`.
class PlaceBinder {
public:
    PlaceBinder(asio::any_io_executor loop, Beside beside)
        : loop_(std::move(loop)), beside_(beside), oldPlaces_(beside.old ? beside.old->places() : std::nullopt) {}

    // The socket held at `target`. It meets the reactor only once it is
    // bound: a port another program holds, tried again and again while it
    // waits, costs a socket, its binds and a close, nothing more. An old
    // socket of the port already at `target` is taken over as it is (the
    // loopback pair turning into the listening pair on a way back to
    // loopback, or the other way): no moment without it.
    Expected<TcpListener, boost::system::error_code> at(const SocketPlace& target) const {
        if (beside_.old) {
            if (TcpListener there = beside_.old->socketAt(target)) return there;
        }
        const bool overlapsOld = oldPlaces_ && oldPlaces_->overlapsAny(target);
        boost::system::error_code error;
        const int fd = overlapsOld ? bindBesideOwn(target.endpoint(), *beside_.old, *beside_.oldAskedReuse, error)
                                   : bindExclusive(target.endpoint(), error);
        if (fd < 0) return Unexpected{error};
        auto held = std::make_shared<tcp::acceptor>(loop_);
        held->assign(target.endpoint().protocol(), fd, error);
        if (!error) {
            if (overlapsOld) beside_.shared->push_back(fd);
            return held;
        }
        ::close(fd);
        return Unexpected{error};
    }

    // The socket at a place held beside the port's address (its twin, the
    // loopback pair); a null one where this machine lacks the address (no
    // IPv6), or why not, naming the address.
    Expected<TcpListener, std::string> beside(const SocketPlace& target) const {
        auto held = at(target);
        if (held) return held.value();
        if (addressMissingHere(held.error())) return TcpListener{};
        return Unexpected{listenText(target.endpoint()) + held.error().message()};
    }

private:
    asio::any_io_executor loop_;
    Beside beside_;
    // Where the old sockets are, read once for the whole move.
    std::optional<PortPlaces> oldPlaces_;
};

// The port's sockets at `places`, which `address` names, each bound as
// `beside` says, on `loop`: the one hold of a port's sockets.
Expected<PortListeners, std::string> holdPortAt(PortPlaces places, std::string_view address,
                                                const asio::any_io_executor& loop, const Beside& beside) {
    const PlaceBinder binder(loop, beside);
    auto main = binder.at(places.main());
    // No IPv6 on this machine: every IPv4 interface. Never where the port is
    // taken at an IPv6 address: that is said as taken.
    if (const auto v4 = places.withoutIpv6(); !main && v4 && addressMissingHere(main.error())) {
        places = *v4;
        main = binder.at(places.main());
    }
    if (!main) return Unexpected{listenRefusal(address, main.error().message())};
    // What a failure closes: never an old socket taken over.
    const PortListeners old = beside.old ? *beside.old : PortListeners{};
    PortListeners sockets{main.value(), nullptr, {}};
    // A port of the system's choosing is known once bound.
    if (places.port() == 0) {
        boost::system::error_code error;
        const uint16_t chosen = sockets.main->local_endpoint(error).port();
        if (error) {
            sockets.closeOutside(old);
            return Unexpected{listenRefusal(address, error.message())};
        }
        places = places.onPort(chosen);
    }
    if (places.twin()) {
        auto twin = binder.beside(*places.twin());
        if (twin) {
            sockets.twin = twin.value();
        } else if (beside.twinRefused) {
            // Where the caller takes the port without its twin, it hears why.
            *beside.twinRefused = twin.error();
        } else {
            // The port is not the user's while another socket answers `localhost` there.
            sockets.closeOutside(old);
            return Unexpected{twin.error()};
        }
    }
    // Nor while another socket answers loopback, where the user's clients
    // may still be set.
    size_t next = 0;
    for (const SocketPlace& place : places.pair()) {
        auto held = binder.beside(place);
        if (!held) {
            sockets.closeOutside(old);
            return Unexpected{held.error()};
        }
        if (held.value()) sockets.loopback[next++] = held.value();
    }
    return sockets;
}

// As holdPortAt, on one of the connection loops, in turn: a client accepted
// there is served there, without a hand-off from one thread to another. A
// move stays on the old sockets' loop, whose sockets it may take over.
Expected<PortListeners, std::string> holdPortOnItsLoop(std::string_view address, const Beside& beside) {
    auto places = placesAt(address);
    if (!places) return Unexpected{places.error()};
    const bool moving = beside.old && *beside.old;
    const auto loop = moving ? beside.old->main->get_executor() : Runtime::instance().connectionExecutor();
    return holdPortAt(std::move(places.value()), address, loop, beside);
}

// No thread runs this context. A socket that is not listening yet reads as
// hung up, which wakes the loop watching it; a close that came while that
// loop still held the socket for the wake left the port taken for a moment
// after close had returned, and binding the same port again at once failed.
// Listeners opened at once are held here and handed to their loop once they
// listen.
asio::io_context& unwatchedContext() {
    static auto* context = new asio::io_context;  // outlives every listener, even at exit
    return *context;
}

// Tries of a port of the system's choosing whose twin or pair another
// socket has.
constexpr int kChosenPortTries = 8;

}  // namespace

Expected<PortListeners, std::string> holdPort(std::string_view address) {
    return holdPortOnItsLoop(address, {});
}

Expected<PortListeners, std::string> holdPortTwinIfFree(std::string_view address, std::string& twinRefused) {
    return holdPortOnItsLoop(address, {.twinRefused = &twinRefused});
}

Expected<TcpListener, std::string> holdTwin(const PortListeners& held) {
    const auto main = SocketPlace::of(*held.main);
    const auto twin = main ? PortPlaces(*main).twin() : std::nullopt;
    if (!twin) return TcpListener{};
    return PlaceBinder(held.main->get_executor(), {}).beside(*twin);
}

Expected<PortListeners, std::string> openListeners(std::string_view address) {
    const auto places = placesAt(address);
    if (!places) return Unexpected{places.error()};
    for (int tried = 1;; ++tried) {
        auto held = holdPortAt(places.value(), address, unwatchedContext().get_executor(), {});
        std::string failed = held ? startListening(held.value(), address) : held.error();
        if (failed.empty()) {
            const auto loop = Runtime::instance().connectionExecutor();
            boost::system::error_code error;
            held->forEachSocket([&](const TcpListener& socket) {
                if (!error) error = proxy::moveSocket(*socket, loop);
            });
            if (!error) return held.value();
            failed = listenRefusal(address, error.message());
        }
        if (held) held->close();
        // Another port of the system's choosing may have its twin free.
        if (places.value().port() != 0 || tried == kChosenPortTries) return Unexpected{failed};
    }
}

namespace {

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
    bool oldAskedReuse = false;
    auto sockets = holdPortOnItsLoop(address, {&held, &bound.shared, &oldAskedReuse});
    if (sockets) {
        bound.sockets = sockets.value();
        return bound;
    }
    // The old ones that were given SO_REUSEPORT for a bind beside them are
    // the core's alone again. A move that bound nothing beside them (an
    // address apart from theirs, or one the machine lacks) changed nothing
    // of theirs: a seal would cost a bind and two looks at the kernel each,
    // on every try.
    if (oldAskedReuse) {
        held.forEachSocket([](const TcpListener& listener) { sealExclusive(listener->native_handle()); });
    }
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
