#include "listen_address.h"

#include "proxy/tcp_stream.h"
#include "runtime.h"
#include "utils/close_on_exec.h"
#include "utils/host_port.h"
#include "utils/ip_address.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zantaro::core {

namespace ip = boost::asio::ip;

std::string formatListenAddress(std::string_view format, int64_t port) {
    std::string address;
    const std::string portText = std::to_string(port);
    size_t from = 0;
    for (;;) {
        const size_t found = format.find("%d", from);
        address.append(format.substr(from, found - from));
        if (found == std::string_view::npos) break;
        address += portText;
        from = found + 2;
    }
    return address;
}

Expected<ip::tcp::endpoint, std::string> listenEndpoint(std::string_view address) {
    auto split = splitHostPort(address.empty() ? std::string_view(":") : address);
    if (!split) return Unexpected{split.error()};
    const auto& [host, portText] = split.value();
    long long port = 0;
    if (!portText.empty()) {
        const auto parsed = parseDecimal(portText);
        if (!parsed || *parsed < 0 || *parsed > 0xFFFF) return Unexpected{"invalid port " + portText};
        port = *parsed;
    }
    if (host.empty()) return ip::tcp::endpoint(ip::address_v4::loopback(), static_cast<unsigned short>(port));

    if (const auto literal = ipLiteral(host)) return ip::tcp::endpoint(*literal, static_cast<unsigned short>(port));

    boost::asio::io_context io;
    ip::tcp::resolver resolver(io);
    boost::system::error_code error;
    auto results = resolver.resolve(host, portText, error);
    if (error || results.empty()) return Unexpected{"lookup " + host + ": " + error.message()};
    return results.begin()->endpoint();
}

std::string listenAddressText(std::string_view address) {
    const auto split = splitHostPort(address);
    if (!split) return std::string(address);
    const auto& [host, portText] = split.value();
    const auto port = parseDecimal(portText);
    if (!port || *port < 0 || *port > 0xFFFF) return std::string(address);
    const auto literal = host.empty() ? std::optional<ip::address>(ip::address_v4::loopback()) : ipLiteral(host);
    if (!literal) return std::string(address);
    return proxy::endpointText(ip::tcp::endpoint(*literal, static_cast<unsigned short>(*port)));
}

std::string listenRefusal(std::string_view address, std::string_view why) {
    return "listen tcp " + listenAddressText(address) + ": " + std::string(why);
}

namespace {

// No thread runs this context. A socket that is not listening yet reads as
// hung up, which wakes the loop watching it; a close that came while that
// loop still held the socket for the wake left the port taken for a moment
// after close had returned, and binding the same port again at once failed.
// Listeners are made here and handed to their loop once they listen.
boost::asio::io_context& unwatchedContext() {
    static auto* context = new boost::asio::io_context;  // outlives every listener, even at exit
    return *context;
}

// A listener on `endpoint`, listening, on `loop`.
Expected<TcpListener, boost::system::error_code> listenOn(const ip::tcp::endpoint& endpoint,
                                                         const boost::asio::any_io_executor& loop) {
    using tcp = ip::tcp;
    boost::system::error_code error;
    const int fd = bindExclusive(endpoint, error);
    if (fd < 0) return Unexpected{error};
    auto listener = std::make_shared<tcp::acceptor>(unwatchedContext());
    listener->assign(endpoint.protocol(), fd, error);
    if (error) {
        ::close(fd);
        return Unexpected{error};
    }
    error = listenExclusive(fd);
    if (!error) error = proxy::moveSocket(*listener, loop);
    if (error) return Unexpected{error};
    return listener;
}

// Tries of a port of the system's choosing whose twin another socket has.
constexpr int kChosenPortTries = 8;

// A listener on `endpoint`, which `address` names, on one of the connection
// loops in turn, once it listens: a client accepted there is served there,
// without a hand-off between threads.
Expected<TcpListener, std::string> openListenerAt(const ip::tcp::endpoint& endpoint, std::string_view address) {
    auto listener = listenOn(endpoint, Runtime::instance().connectionExecutor());
    if (!listener) return Unexpected{listenRefusal(address, listener.error().message())};
    return listener.value();
}

}  // namespace

bool addressMissingHere(const boost::system::error_code& error) {
    return error.category() == boost::system::system_category() &&
           (error.value() == EADDRNOTAVAIL || error.value() == EAFNOSUPPORT);
}

namespace {

boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

void setFlag(int fd, int option, int value) {
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Whether the socket of `inode` is one bindExclusive made (OwnSockets, below).
bool ownSocket(uint64_t inode);

}  // namespace

int bindExclusive(const ip::tcp::endpoint& target, boost::system::error_code& error) {
    const int fd = closeOnExecSocket(target.protocol().family(), SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        error = lastError();
        return -1;
    }
    const auto fail = [&](boost::system::error_code why) {
        error = why;
        ::close(fd);
        return -1;
    };
    // Every interface means IPv4 too.
    const int off = 0;
    if (target.address().is_v6() && target.address().is_unspecified() &&
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
        return fail(lastError());
    }
    if (const int why = net::bindPastClosing(fd, target.data(), static_cast<socklen_t>(target.size()), ownSocket)) {
        return fail({why, boost::system::system_category()});
    }
    noteOwnSocket(fd);
    error.clear();
    return fd;
}

boost::system::error_code listenExclusive(int descriptor) {
    // It listens without SO_REUSEPORT, so no socket of this account joins
    // it and takes a share of its clients; its connections are given the
    // option one by one as they are accepted (acceptEach), for those left
    // closing on the port not to stand in the way of the next bindExclusive.
    if (const int error = net::listenPastClosing(descriptor, boost::asio::socket_base::max_listen_connections,
                                                 ownSocket)) {
        return {error, boost::system::system_category()};
    }
    // The connections it accepts inherit it: another program that asks for
    // address reuse binds the port past them once the core has let it go.
    // Only once it listens, which keeps everyone out: on a socket that is
    // only bound it would let another account bind beside it and listen
    // first.
    setFlag(descriptor, SO_REUSEADDR, 1);
    return {};
}

void stopListeningExclusive(int descriptor) {
    // Bound without reuse from the moment it stops listening: no other
    // socket binds beside it in between.
    setFlag(descriptor, SO_REUSEADDR, 0);
    setFlag(descriptor, SO_REUSEPORT, 0);
    // Linux ends a listener's listening on a read shutdown and keeps it bound.
    ::shutdown(descriptor, SHUT_RD);
}

Expected<TcpListener, std::string> openListener(std::string_view address) {
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};
    return openListenerAt(endpoint.value(), address);
}

std::optional<ip::address> loopbackTwin(const ip::address& address, bool v6Only) {
    const ip::address v4Loopback = ip::address_v4::loopback();
    const ip::address v6Loopback = ip::address_v6::loopback();
    const ip::address local = unmapped(address);
    if (local == v4Loopback || local == ip::address(ip::address_v4::any())) return v6Loopback;
    if (local == v6Loopback || (local == ip::address(ip::address_v6::any()) && v6Only)) return v4Loopback;
    return std::nullopt;
}

std::optional<ip::address> loopbackTwinOf(const ip::tcp::acceptor& socket) {
    boost::system::error_code error;
    const auto local = socket.local_endpoint(error);
    if (error) return std::nullopt;
    ip::v6_only v6Only(false);
    if (local.address().is_v6()) socket.get_option(v6Only, error);
    return loopbackTwin(local.address(), !error && v6Only.value());
}

namespace {

// Whether this machine has ::1 to listen on; asked once.
bool ipv6LoopbackHere() {
    static const bool here = [] {
        ip::tcp::acceptor probe(unwatchedContext());
        boost::system::error_code error = openCloseOnExec(probe, ip::tcp::v6());
        if (!error) probe.bind({ip::address_v6::loopback(), 0}, error);
        return !error;
    }();
    return here;
}

}  // namespace

std::vector<ip::address> loopbackLeftBy(const ip::address& address) {
    const ip::address local = unmapped(address);
    if (local.is_unspecified() || local == ip::address(ip::address_v4::loopback()) ||
        local == ip::address(ip::address_v6::loopback())) {
        return {};
    }
    return {ip::address_v4::loopback(), ip::address_v6::loopback()};
}

uint64_t socketsPerPort(std::string_view addressFormat) {
    const auto endpoint = listenEndpoint(formatListenAddress(addressFormat, 0));
    if (!endpoint) return 1;
    const ip::address& address = endpoint.value().address();
    // An every-address IPv6 format listens dual-stack, as the system's default is.
    const auto twin = loopbackTwin(address, false);
    uint64_t count = 1 + (twin && (twin->is_v4() || ipv6LoopbackHere()));
    for (const ip::address& pair : loopbackLeftBy(address)) count += pair.is_v4() || ipv6LoopbackHere();
    return count;
}

Expected<TcpListener, TwinRefusal> openTwin(const TcpListener& listener) {
    const auto twin = loopbackTwinOf(*listener);
    if (!twin) return TcpListener{};
    boost::system::error_code error;
    const ip::tcp::endpoint at(*twin, listener->local_endpoint(error).port());
    if (error) return Unexpected{TwinRefusal{*twin, "listen tcp " + proxy::endpointText(at) + ": " + error.message()}};
    auto opened = listenOn(at, listener->get_executor());
    if (opened) return opened.value();
    return Unexpected{
        TwinRefusal{*twin, "listen tcp " + proxy::endpointText(at) + ": " + opened.error().message(),
                    addressMissingHere(opened.error())}};
}

void PortListeners::close() const {
    forEachSocket([](const TcpListener& listener) {
        boost::system::error_code ignored;
        listener->close(ignored);
    });
}

void PortListeners::closeOutside(const PortListeners& kept) const {
    forEachSocket([&](const TcpListener& listener) {
        boost::system::error_code ignored;
        if (!kept.has(listener)) listener->close(ignored);
    });
}

namespace {

// The loopback pair beside `listeners`, bound and not listening, on their
// loop; why not when another socket has one of its addresses.
Expected<void, std::string> holdLoopbackPairOf(PortListeners& listeners) {
    boost::system::error_code error;
    const ip::tcp::endpoint at = listeners.main->local_endpoint(error);
    if (error) return Unexpected{"listen tcp " + proxy::endpointText(at) + ": " + error.message()};
    size_t next = 0;
    for (const ip::address& address : loopbackLeftBy(at.address())) {
        const ip::tcp::endpoint target(address, at.port());
        const int fd = bindExclusive(target, error);
        if (fd < 0 && addressMissingHere(error)) continue;
        if (fd < 0) return Unexpected{"listen tcp " + proxy::endpointText(target) + ": " + error.message()};
        auto held = std::make_shared<ip::tcp::acceptor>(listeners.main->get_executor());
        held->assign(target.protocol(), fd, error);
        if (error) {
            ::close(fd);
            return Unexpected{"listen tcp " + proxy::endpointText(target) + ": " + error.message()};
        }
        listeners.loopback[next++] = std::move(held);
    }
    return {};
}

}  // namespace

Expected<PortListeners, std::string> openListeners(std::string_view address) {
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};
    for (int tried = 1;; ++tried) {
        auto main = openListenerAt(endpoint.value(), address);
        if (!main) return Unexpected{main.error()};
        auto twin = openTwin(main.value());
        if (!twin && !twin.error().missingHere) {
            PortListeners{main.value(), nullptr, {}}.close();
            // Another port of the system's choosing may have its twin free.
            if (endpoint.value().port() != 0 || tried == kChosenPortTries) return Unexpected{twin.error().text};
            continue;
        }
        PortListeners listeners{main.value(), twin ? twin.value() : nullptr, {}};
        // The port is not the user's while another socket answers its
        // loopback, where the user's clients may still be set.
        if (auto paired = holdLoopbackPairOf(listeners); !paired) {
            listeners.close();
            if (endpoint.value().port() != 0 || tried == kChosenPortTries) return Unexpected{paired.error()};
            continue;
        }
        return listeners;
    }
}

bool placesOverlap(const ip::tcp::endpoint& a, const ip::tcp::endpoint& b) {
    if (a.port() != b.port()) return false;
    // As bindExclusive makes them: an IPv6 wildcard takes IPv4 too, a twin
    // is its one address.
    const auto withTwin = [](const ip::address& main) {
        std::vector<std::pair<ip::address, bool>> held{{main, false}};
        if (const auto twin = loopbackTwin(main, false)) held.emplace_back(*twin, true);
        return held;
    };
    for (const auto& [x, xV6Only] : withTwin(a.address())) {
        for (const auto& [y, yV6Only] : withTwin(b.address())) {
            if (addressesOverlap(x, xV6Only, y, yV6Only)) return true;
        }
    }
    return false;
}

namespace {

uint64_t inodeOf(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? status.st_ino : 0;
}

// The sockets bindExclusive made, which a seal does not count as another's:
// a socket of the core that overlaps the one sealed is one it is moving
// from. A listener is known by its inode, and socket inode numbers are
// handed out again once their counter wraps, so a closed socket's number
// may one day be another's listener: a socket counts only while its
// descriptor still holds it (the core never moves a socket to another
// descriptor), and goes from the list once it does not. The list is pruned
// to the open ones when it grows long.
class OwnSockets {
public:
    static OwnSockets& instance() {
        static auto* sockets = new OwnSockets;  // outlives every socket, even at exit
        return *sockets;
    }
    void add(int descriptor) {
        const uint64_t inode = inodeOf(descriptor);
        if (inode == 0) return;
        std::lock_guard lock(mutex_);
        sockets_[inode] = descriptor;
        if (sockets_.size() > pruneAt_) {
            std::erase_if(sockets_, [](const auto& socket) { return !holds(socket.second, socket.first); });
            pruneAt_ = std::max<size_t>(kPruneAt, sockets_.size() * 2);
        }
    }
    bool has(uint64_t inode) {
        std::lock_guard lock(mutex_);
        const auto found = sockets_.find(inode);
        if (found == sockets_.end()) return false;
        if (holds(found->second, inode)) return true;
        sockets_.erase(found);
        return false;
    }

private:
    static constexpr size_t kPruneAt = 1 << 16;

    // Whether `descriptor` is the socket of `inode`.
    static bool holds(int descriptor, uint64_t inode) {
        struct stat status {};
        return ::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == inode;
    }

    std::mutex mutex_;
    std::unordered_map<uint64_t, int> sockets_;  // inode: descriptor
    size_t pruneAt_ = kPruneAt;
};

bool ownSocket(uint64_t inode) {
    return OwnSockets::instance().has(inode);
}

}  // namespace

void noteOwnSocket(int descriptor) {
    OwnSockets::instance().add(descriptor);
}

boost::system::error_code sealExclusive(int descriptor) {
    OwnSockets::instance().add(descriptor);  // made by hand, it is the core's too
    // The core's own sockets there are not another's: a move binds beside them.
    const int error = net::sealPortReuse(descriptor, ownSocket);
    return {error, boost::system::system_category()};
}

std::set<int64_t> portsTakenWhereTheyMove(const std::map<int64_t, std::string>& moves) {
    // Where each port would go, as bindExclusive makes it: the address and
    // its loopback twin.
    std::map<int64_t, std::vector<std::pair<ip::address, bool>>> placesOf;
    for (const auto& [port, address] : moves) {
        const auto endpoint = listenEndpoint(address);
        if (!endpoint) continue;
        const ip::address wide = endpoint.value().address();
        auto& places = placesOf[port];
        places.emplace_back(wide, false);
        if (const auto twin = loopbackTwin(wide, false)) places.emplace_back(*twin, true);
    }
    std::set<int64_t> ports;
    for (const auto& [port, places] : placesOf) ports.insert(port);
    // One look at the kernel for every port, listeners and sockets only
    // bound alike; none for no port.
    const auto standing = net::tcpSocketsHoldingPorts(ports);
    std::set<int64_t> taken;
    if (!standing.error.empty()) return taken;
    for (const auto& other : standing.listeners) {
        const auto found = placesOf.find(other.local.port());
        if (found == placesOf.end() || taken.contains(found->first) || OwnSockets::instance().has(other.inode)) continue;
        const auto& places = found->second;
        if (std::any_of(places.begin(), places.end(), [&](const auto& place) {
                return addressesOverlap(place.first, place.second, other.local.address(), other.v6Only);
            })) {
            taken.insert(found->first);
        }
    }
    return taken;
}

}  // namespace zantaro::core
