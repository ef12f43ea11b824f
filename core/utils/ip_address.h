// IP addresses as the core compares them.
#pragma once

#include <boost/asio/ip/address.hpp>

namespace zantaro::core {

// An IPv4 address written in IPv6 form (::ffff:a.b.c.d) as the IPv4 address
// it is; any other address as it stands.
inline boost::asio::ip::address unmapped(const boost::asio::ip::address& address) {
    namespace ip = boost::asio::ip;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

}  // namespace zantaro::core
