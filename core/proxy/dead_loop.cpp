#include "proxy/dead_loop.h"

#include "utils/host_port.h"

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

// One family for comparing: an IPv4 address written in 16 bytes is IPv4.
std::optional<ip::address> normalized(const std::string& text) {
    boost::system::error_code error;
    auto address = ip::make_address(text, error);
    if (error) return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::address(ip::make_address_v4(ip::v4_mapped, address.to_v6()));
    }
    return address;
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
    for (const auto& address : resolved) {
        if (address == localHost) return true;
    }
    for (const auto& address : resolved) {
        const auto target = normalized(address);
        if (!target) continue;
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
    boost::system::error_code literalError;
    const auto literal = ip::make_address(target.value().host, literalError);
    if (!literalError) {
        resolved.push_back(literal.to_string());
    } else {
        auto executor = co_await asio::this_coro::executor;
        auto resolver = std::make_shared<ip::tcp::resolver>(executor);
        // The resolver runs the system lookup on a thread of its own; the
        // timer cuts the wait short, not the lookup.
        auto limit = std::make_shared<asio::steady_timer>(executor, resolveLimit);
        limit->async_wait([resolver](boost::system::error_code error) {
            if (!error) resolver->cancel();
        });
        auto resolving =
            resolver->async_resolve(target.value().host, target.value().port, asio::as_tuple(asio::use_awaitable));
        auto [error, results] = co_await std::move(resolving);
        limit->cancel();
        if (error) co_return false;
        for (const auto& entry : results) resolved.push_back(entry.endpoint().address().to_string());
    }
    co_return pointsHere(local.value().host, resolved, GetAllInterfaceAddr());
}

}  // namespace zantaro::core::proxy
