/*
 * Builds the SOCKS5 reply from what reaching the destination gave, with a rule's REP, VER and ATYP
 * taking the place of the real values where it names them.
 */
#include "testbed/upstream/reply_builder.h"

namespace zantaro::testbed {

ScriptedReply replyFor(const Reach& reach, const std::optional<ConnectRule>& rule) {
    const auto& bound = reach.bound;
    wire::Reply reply;
    reply.code = rule && rule->rep ? *rule->rep : reach.code;
    reply.port = reach.port;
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
    // Relaying needs both the sent REP and the real outcome to be success; a scripted success over
    // a failed connect does not relay.
    return ScriptedReply{wire::buildReply(reply),
                         reply.code == wire::rep::Succeeded && reach.code == wire::rep::Succeeded};
}

}  // namespace zantaro::testbed
