#include "listen_address.h"

#include "listen_host_here.h"

#include "proxy/tcp_stream.h"
#include "utils/close_on_exec.h"
#include "utils/host_port.h"
#include "utils/ip_address.h"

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

int socketFor(const SocketPlace& place, boost::system::error_code& error) {
    const int fd = closeOnExecSocket(place.endpoint().protocol().family(), SOCK_STREAM, IPPROTO_TCP);
    const bool ipv6Wildcard = place.address().is_v6() && place.address().is_unspecified();
    const int v6Only = place.v6Only();
    if (fd >= 0 && (!ipv6Wildcard || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) == 0)) {
        error.clear();
        return fd;
    }
    error = lastError();
    if (fd >= 0) ::close(fd);
    return -1;
}

int bindExclusive(const ip::tcp::endpoint& target, boost::system::error_code& error) {
    const int fd = socketFor(SocketPlace(target), error);
    if (fd < 0) return -1;
    if (const int why = net::bindPastClosing(fd, target.data(), static_cast<socklen_t>(target.size()), ownSocket)) {
        error = {why, boost::system::system_category()};
        ::close(fd);
        return -1;
    }
    noteOwnSocket(fd);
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

Expected<PortPlaces, std::string> placesAt(std::string_view address) {
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};
    return PortPlaces(endpoint.value());
}

namespace {

// Whether this machine has ::1 to listen on; asked once.
bool ipv6LoopbackHere() {
    static const bool here = [] {
        const int fd = closeOnExecSocket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
        if (fd < 0) return false;
        const ip::tcp::endpoint probe(ip::address_v6::loopback(), 0);
        const bool bound = ::bind(fd, probe.data(), static_cast<socklen_t>(probe.size())) == 0;
        ::close(fd);
        return bound;
    }();
    return here;
}

}  // namespace

uint64_t socketsPerPort(std::string_view addressFormat) {
    const auto places = placesAt(formatListenAddress(addressFormat, 0));
    return places ? places.value().sockets(ipv6LoopbackHere()) : 1;
}

std::optional<PortPlaces> PortListeners::places() const {
    const auto at = [](const TcpListener& socket) { return socket ? SocketPlace::of(*socket) : std::nullopt; };
    const auto mainPlace = at(main);
    if (!mainPlace) return std::nullopt;
    std::vector<SocketPlace> pair;
    for (const TcpListener& held : loopback) {
        if (const auto place = at(held)) pair.push_back(*place);
    }
    return PortPlaces(*mainPlace, at(twin), std::move(pair));
}

TcpListener PortListeners::socketAt(const SocketPlace& place) const {
    TcpListener found;
    forEachSocket([&](const TcpListener& socket) {
        if (SocketPlace::of(*socket) == place) found = socket;
    });
    return found;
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
// to the open ones each time it has doubled, so it holds at most twice the
// sockets open: every format move makes each port's sockets anew (some
// 6,000 for 1,999 ports), and a list pruned only when long kept tens of
// thousands of closed ones, moves after moves.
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
            sockets_.rehash(0);  // its buckets shrink with it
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
    static constexpr size_t kPruneAt = 1024;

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
    std::map<int64_t, PortPlaces> placesOf;
    std::set<int64_t> taken;
    for (const auto& [port, address] : moves) {
        auto places = placesAt(address);
        if (!places) continue;
        // An address the machine lacks takes no bind, whoever else is there:
        // one look a round for every port that would go there.
        if (!listenHostHere(places.value().main().address())) {
            taken.insert(port);
            continue;
        }
        placesOf.emplace(port, std::move(places.value()));
    }
    std::set<int64_t> ports;
    for (const auto& [port, places] : placesOf) ports.insert(port);
    // One look at the kernel for every port, listeners and sockets only
    // bound alike; none for no port.
    const auto standing = net::tcpSocketsHoldingPorts(ports);
    if (!standing.error.empty()) return taken;
    for (const auto& other : standing.listeners) {
        const auto found = placesOf.find(other.local.port());
        if (found == placesOf.end() || taken.contains(found->first) || OwnSockets::instance().has(other.inode))
            continue;
        if (found->second.overlapsListening(SocketPlace(other.local, other.v6Only))) taken.insert(found->first);
    }
    return taken;
}

}  // namespace zantaro::core
