// The certificate every upstream server presents: an ECDSA key and a
// self-signed certificate made at start. Clients do not verify it (the core
// reaches upstreams by bare IP), so a fresh one per run is all it needs.
#pragma once

#include <gnutls/gnutls.h>

namespace zantaro::testbed {

class TlsIdentity {
public:
    TlsIdentity();  // throws std::runtime_error when GnuTLS fails
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    gnutls_certificate_credentials_t credentials() const { return credentials_; }

private:
    gnutls_certificate_credentials_t credentials_ = nullptr;
};

}  // namespace zantaro::testbed
