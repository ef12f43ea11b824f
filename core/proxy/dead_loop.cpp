#include "proxy/dead_loop.h"

#include "utils/host_port.h"
#include "utils/ip_address.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <optional>

namespace zantaro::core::proxy {
namespace {

namespace asio = boost::asio;
namespace ip = asio::ip;

// The system lookup runs on the resolver's own thread and cannot be stopped
// once it has begun, so it is the wait for it that is bounded: the timer ends
// the wait at the limit, and a lookup that finishes first ends the timer. A
// late answer lands here and is dropped with the last reference.
struct BoundedLookup {
    BoundedLookup(const asio::any_io_executor& executor, std::chrono::milliseconds limit)
        : resolver(executor), timer(executor, limit) {}
    ip::tcp::resolver resolver;
    asio::steady_timer timer;
    std::vector<std::string> addresses;
};

// The addresses `host` resolves to, or none when the lookup fails or takes
// longer than `limit`.
asio::awaitable<std::vector<std::string>> resolveWithin(std::string host, std::string port,
                                                        std::chrono::milliseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    auto lookup = std::make_shared<BoundedLookup>(executor, limit);
    lookup->resolver.async_resolve(host, port, [lookup](boost::system::error_code error, const auto& results) {
        if (!error) {
            for (const auto& entry : results) lookup->addresses.push_back(entry.endpoint().address().to_string());
        }
        lookup->timer.cancel();
    });
    auto waiting = lookup->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto [timerError] = co_await std::move(waiting);
    // The timer ran out (no error) while the lookup is still going.
    if (!timerError) co_return std::vector<std::string>{};
    co_return std::move(lookup->addresses);
}

// One family for comparing: an IPv4 address written in 16 bytes is IPv4,
// and ::1 is 127.0.0.1, as a port on loopback listens on both.
std::optional<ip::address> normalized(const std::string& text) {
    const auto address = ipLiteral(text);
    if (!address) return std::nullopt;
    if (*address == ip::address(ip::address_v6::loopback())) return ip::address(ip::address_v4::loopback());
    return unmapped(*address);
}

}  // namespace

std::vector<std::string> GetAllInterfaceAddr() {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
        if (entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &v4->sin_addr, bytes.size());
        found.push_back(ip::address_v4(bytes).to_string());
    }
    ::freeifaddrs(list);
    return found;
}

bool pointsHere(const std::string& localHost, const std::vector<std::string>& resolved,
                const std::vector<std::string>& interfaces) {
    const auto local = normalized(localHost);
    for (const auto& address : resolved) {
        if (address == localHost) return true;
    }
    for (const auto& address : resolved) {
        const auto target = normalized(address);
        if (!target) continue;
        if (target == local) return true;
        for (const auto& own : interfaces) {
            if (normalized(own) == target) return true;
        }
    }
    return false;
}

asio::awaitable<bool> IsDeadLoop(std::string localAddress, std::string host, std::chrono::milliseconds resolveLimit) {
    auto local = splitHostPort(localAddress);
    auto target = splitHostPort(host);
    if (!local || !target) co_return false;
    // Ordinary requests go to other ports and cost no lookup.
    if (local.value().port != target.value().port) co_return false;

    std::vector<std::string> resolved;
    if (const auto literal = ipLiteral(target.value().host)) {
        resolved.push_back(literal->to_string());
    } else {
        auto resolving = resolveWithin(target.value().host, target.value().port, resolveLimit);
        resolved = co_await std::move(resolving);
    }
    co_return pointsHere(local.value().host, resolved, GetAllInterfaceAddr());
}

}  // namespace zantaro::core::proxy
