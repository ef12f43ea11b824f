// IP addresses as the core compares them.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string_view>

namespace zantaro::core {

// `text` as an IP address when it is one written out (IPv4 dotted quad, or
// IPv6, with a zone or not); nothing for a name or anything else.
inline std::optional<boost::asio::ip::address> ipLiteral(std::string_view text) {
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address(text, error);
    if (error) return std::nullopt;
    return address;
}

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
