#include "testbed/upstream/reply_builder.h"

namespace zantaro::testbed {

wire::Bytes makeReply(uint8_t code, const boost::asio::ip::address& bound, uint16_t port,
                      const std::optional<ConnectRule>& rule) {
    wire::Reply reply;
    reply.code = code;
    reply.port = port;
    if (rule && rule->version) reply.version = *rule->version;
    reply.type = bound.is_v6() ? wire::atyp::Ipv6 : wire::atyp::Ipv4;
    if (rule && rule->atyp) reply.type = *rule->atyp;

    if (reply.type == wire::atyp::Ipv6) {
        auto v6 =
            bound.is_v6() ? bound.to_v6() : boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, bound.to_v4());
        reply.address = v6.to_bytes();
    } else if (reply.type == wire::atyp::Domain) {
        reply.domain = "upstream.testbed";
    } else if (bound.is_v4()) {
        auto v4 = bound.to_v4().to_bytes();
        std::copy(v4.begin(), v4.end(), reply.address.begin());
    }
    return wire::buildReply(reply);
}

}  // namespace zantaro::testbed
