/*
 * Resolves the destination a request names. A domain is looked up first in a case-insensitive
 * table. Anything the table does not hold is reached only when it is a loopback literal. The TCP
 * and UDP lookups share the table and one mutex, while the loopback check reads no shared state
 * and runs without the lock.
 */
#include "testbed/upstream/name_table.h"

#include <algorithm>
#include <cctype>

namespace zantaro::testbed {
namespace {

// Goes byte by byte through unsigned char, so bytes above 127 reach std::tolower without undefined
// behaviour; names are stored and looked up in this form.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void NameTable::add(const std::string& name, NamedDestination destination) {
    std::lock_guard lock(mutex_);
    names_[lowerCase(name)] = std::move(destination);
}

std::optional<boost::asio::ip::address> NameTable::loopbackLiteral(const wire::SocksAddress& address) const {
    if (address.type == wire::atyp::Domain) {
        if (lowerCase(address.host) == "localhost") return boost::asio::ip::make_address("127.0.0.1");
        return std::nullopt;
    }
    boost::system::error_code error;
    auto ip = boost::asio::ip::make_address(address.host, error);
    if (error) return std::nullopt;
    if (ip.is_v6() && ip.to_v6().is_v4_mapped())
        ip = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6());
    if (!ip.is_loopback()) return std::nullopt;
    return ip;
}

TcpTarget NameTable::resolveTcp(const wire::SocksAddress& address) const {
    if (address.type == wire::atyp::Domain) {
        std::lock_guard lock(mutex_);
        // A listed name that is neither discard nor TCP yields Unreachable and skips the localhost
        // check; discard wins over a TCP endpoint.
        if (auto it = names_.find(lowerCase(address.host)); it != names_.end()) {
            if (it->second.discard) return {TcpTarget::Kind::Discard, {}};
            if (it->second.tcp) return {TcpTarget::Kind::Connect, *it->second.tcp};
            return {};
        }
    }
    if (auto ip = loopbackLiteral(address)) return {TcpTarget::Kind::Connect, {*ip, address.port}};
    return {};
}

std::optional<boost::asio::ip::udp::endpoint> NameTable::resolveUdp(const wire::SocksAddress& address) const {
    if (address.type == wire::atyp::Domain) {
        std::lock_guard lock(mutex_);
        // A listed name returns its udp field as it is, even when empty, with no localhost
        // fallback.
        if (auto it = names_.find(lowerCase(address.host)); it != names_.end()) return it->second.udp;
    }
    if (auto ip = loopbackLiteral(address)) return boost::asio::ip::udp::endpoint(*ip, address.port);
    return std::nullopt;
}

}  // namespace zantaro::testbed
