// The TLS side of a QUIC client connection: a GnuTLS session that offers one
// application protocol and verifies nothing. The service's upstream servers
// are reached by bare IP address, so there is no name to check a certificate
// against; verification stays off by decision.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <string>

namespace zantaro::core::proxy {

struct ClientSession {
    gnutls_session_t session = nullptr;
    std::string error;
};

// The session is tied to the connection through `connRef`; no server name is sent.
ClientSession makeClientSession(const std::string& alpn, ngtcp2_crypto_conn_ref* connRef);

}  // namespace zantaro::core::proxy
