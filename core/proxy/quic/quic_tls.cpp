/*
 * Builds the GnuTLS client session for one QUIC connection. makeClientSession creates a session
 * prepared for ngtcp2's QUIC crypto, applies a TLS 1.3-only priority list and empty certificate
 * credentials, links the session to the connection reference, and requires the single given ALPN
 * protocol. The priorities and credentials are process-wide statics, made on first use and handed
 * to every session. A failing step frees the session and returns only an error text.
 */
#include "proxy/quic/quic_tls.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace zantaro::core::proxy {
namespace {

// Allows TLS 1.3 alone, with the listed AEAD ciphers and key-exchange groups, and turns off the
// TLS 1.3 middlebox compatibility mode.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";

// Empty credentials: no trust anchors, nothing checked. Shared by every
// connection and never freed.
gnutls_certificate_credentials_t sharedCredentials() {
    // A function-local static, so the credentials are allocated once, on the first call, even when
    // several threads call at once.
    static gnutls_certificate_credentials_t credentials = [] {
        gnutls_certificate_credentials_t made = nullptr;
        gnutls_certificate_allocate_credentials(&made);
        return made;
    }();
    return credentials;
}

// The parsed priorities, shared by every session (GnuTLS counts their
// users): parsed per session they would cost each connection kilobytes.
gnutls_priority_t sharedPriorities() {
    static gnutls_priority_t priorities = [] {
        gnutls_priority_t made = nullptr;
        // A parse failure leaves the static null for the life of the process, and
        // makeClientSession then fails every session with "priority".
        if (gnutls_priority_init(&made, kPriority, nullptr) != 0) made = nullptr;
        return made;
    }();
    return priorities;
}

}  // namespace

ClientSession makeClientSession(const std::string& alpn, ngtcp2_crypto_conn_ref* connRef) {
    ClientSession result;
    gnutls_session_t session = nullptr;
    // A client that may send 0-RTT early data and expects no EndOfEarlyData message, since QUIC
    // carries none.
    int rv = gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
    if (rv != 0) {
        result.error = gnutls_strerror(rv);
        return result;
    }
    // Frees the session before returning, so the caller gets a null session and an error text,
    // never a half-built session.
    auto failWith = [&](const char* what, int code) {
        gnutls_deinit(session);
        result.error = std::string(what) + ": " + gnutls_strerror(code);
        return result;
    };
    if (ngtcp2_crypto_gnutls_configure_client_session(session) != 0)
        return failWith("quic setup", GNUTLS_E_INTERNAL_ERROR);
    if (!sharedPriorities()) return failWith("priority", GNUTLS_E_INVALID_REQUEST);
    if ((rv = gnutls_priority_set(session, sharedPriorities())) != 0) return failWith("priority", rv);
    // The crypto callbacks find the ngtcp2 connection through this pointer.
    gnutls_session_set_ptr(session, connRef);
    if ((rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, sharedCredentials())) != 0) {
        return failWith("credentials", rv);
    }
    const gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                                  static_cast<unsigned>(alpn.size())};
    // Mandatory: the handshake fails if the server does not choose this one protocol.
    if ((rv = gnutls_alpn_set_protocols(session, &protocol, 1, GNUTLS_ALPN_MANDATORY)) != 0) {
        return failWith("alpn", rv);
    }
    result.session = session;
    return result;
}

}  // namespace zantaro::core::proxy
