// Error values of the proxy layer. Everything travels as an error_code so the
// judgement of a failed attempt can look inside: a QUIC stream reset and a
// QUIC connection close carry the peer's application error code as value.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <type_traits>

namespace zantaro::core::proxy {

enum class ProxyErrc {
    closed_by_handler = 1,    // "closed by handler": the stream was closed on our side
    short_write,              // a destination took fewer bytes than it was given
    proxy_connection_failed,  // "PROXY connection failed"
    auth_rejected,            // the upstream refused the direct-path login
    handshake_failed,         // the direct-path greeting or login went wrong
    no_tunnel,                // neither the QUIC path nor the direct path gave a tunnel
    stream_open_timeout,      // the peer granted no stream within the deadline
    connection_gone,          // the QUIC connection is no longer there
    idle_timeout,             // the QUIC connection heard nothing for its idle time
    handshake_timeout,        // the QUIC handshake did not finish in time
    quic_failure,             // the QUIC connection failed for another reason
    reply_timeout,            // the upstream's reply did not come in time
    login_timeout,            // the direct path's greeting or login went unanswered
    over_share,               // no upstream socket for another account's client past their share
};

const boost::system::error_category& proxyCategory();
boost::system::error_code make_error_code(ProxyErrc value);

// Value = the application error code of a RESET_STREAM or STOP_SENDING.
const boost::system::error_category& quicStreamResetCategory();
// Value = the application error code of a CONNECTION_CLOSE (either side's).
const boost::system::error_category& quicApplicationCloseCategory();

boost::system::error_code streamResetError(uint64_t applicationCode);
boost::system::error_code applicationCloseError(uint64_t applicationCode);

// An error with the exact text the core reports for it; `code` classifies it.
struct Failure {
    boost::system::error_code code;
    std::string text;

    static Failure of(boost::system::error_code code) { return {code, code.message()}; }
    static Failure with(ProxyErrc value, std::string text) { return {make_error_code(value), std::move(text)}; }
};

}  // namespace zantaro::core::proxy

template <>
struct boost::system::is_error_code_enum<zantaro::core::proxy::ProxyErrc> : std::true_type {};
