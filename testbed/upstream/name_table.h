// How an upstream server finds the destination a request names. Names resolve
// through the testbed's own table only (no DNS); IP literals are reached only
// when they are loopback addresses; everything else is unreachable, so no
// request ever touches a real network.
#pragma once

#include "testbed/wire/socks5.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro::testbed {

struct NamedDestination {
    std::optional<boost::asio::ip::tcp::endpoint> tcp;
    std::optional<boost::asio::ip::udp::endpoint> udp;
    bool discard = false;  // a TCP connect succeeds at once and every byte is dropped
};

struct TcpTarget {
    enum class Kind { Connect, Discard, Unreachable };
    Kind kind = Kind::Unreachable;
    boost::asio::ip::tcp::endpoint endpoint;
};

class NameTable {
public:
    // A name stands for one fixed destination whatever port the request gives.
    void add(const std::string& name, NamedDestination destination);

    TcpTarget resolveTcp(const wire::SocksAddress& address) const;
    std::optional<boost::asio::ip::udp::endpoint> resolveUdp(const wire::SocksAddress& address) const;

private:
    std::optional<boost::asio::ip::address> loopbackLiteral(const wire::SocksAddress& address) const;

    mutable std::mutex mutex_;
    std::map<std::string, NamedDestination> names_;
};

}  // namespace zantaro::testbed
