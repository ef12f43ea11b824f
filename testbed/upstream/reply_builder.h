// The SOCKS5 reply an upstream writes, with the scripted VER, REP and ATYP.
#pragma once

#include "testbed/faults.h"
#include "testbed/wire/socks5.h"

#include <boost/asio/ip/address.hpp>

#include <optional>

namespace zantaro::testbed {

// BND.ADDR and BND.PORT are `bound`; a scripted ATYP 0x04 writes it as 16
// bytes (IPv4 as a mapped address), 0x03 as a name.
wire::Bytes makeReply(uint8_t code, const boost::asio::ip::address& bound, uint16_t port,
                      const std::optional<ConnectRule>& rule);

}  // namespace zantaro::testbed
