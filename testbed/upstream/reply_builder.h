// The SOCKS5 reply an upstream writes, with the scripted VER, REP and ATYP.
#pragma once

#include "testbed/faults.h"
#include "testbed/wire/socks5.h"

#include <boost/asio/ip/address.hpp>

#include <optional>

namespace zantaro::testbed {

// What reaching a destination gave: the REP byte and the upstream's own end of
// the connection, which the reply names as BND.ADDR and BND.PORT.
struct Reach {
    uint8_t code = wire::rep::HostUnreachable;
    boost::asio::ip::address bound;
    uint16_t port = 0;

    // Reached through `socket`: its local end is what the reply names.
    template <typename Socket>
    void through(const Socket& socket) {
        boost::system::error_code error;
        auto local = socket.local_endpoint(error);
        code = error ? wire::rep::GeneralFailure : wire::rep::Succeeded;
        if (!error) {
            bound = local.address();
            port = local.port();
        }
    }
};

struct ScriptedReply {
    wire::Bytes bytes;
    bool relays = false;  // REP 0 went out and the destination is really there
};

// The reply for `reach`, or the rule's REP when it names one. A scripted ATYP
// 0x04 writes BND as 16 bytes (IPv4 as a mapped address), 0x03 as a name.
ScriptedReply replyFor(const Reach& reach, const std::optional<ConnectRule>& rule);

}  // namespace zantaro::testbed
