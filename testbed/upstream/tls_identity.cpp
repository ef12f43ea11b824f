#include "testbed/upstream/tls_identity.h"

#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <array>
#include <ctime>
#include <stdexcept>
#include <string>

namespace zantaro::testbed {
namespace {

// GnuTLS reports failure as a negative code; zero and positive results pass through.
void check(int result, const char* step) {
    if (result < 0) throw std::runtime_error(std::string("TLS identity: ") + step + ": " + gnutls_strerror(result));
}

// Scoped holder, so a throw from any later check still frees whatever was initialised; members
// still null are skipped.
struct KeyAndCertificate {
    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t certificate = nullptr;
    ~KeyAndCertificate() {
        if (certificate) gnutls_x509_crt_deinit(certificate);
        if (key) gnutls_x509_privkey_deinit(key);
    }
};

}  // namespace

TlsIdentity::TlsIdentity() {
    KeyAndCertificate made;
    check(gnutls_x509_privkey_init(&made.key), "key init");
    check(gnutls_x509_privkey_generate(made.key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
          "key generation");
    check(gnutls_x509_crt_init(&made.certificate), "certificate init");
    gnutls_x509_crt_t certificate = made.certificate;
    check(gnutls_x509_crt_set_version(certificate, 3), "version");
    std::array<unsigned char, 8> serial{};
    check(gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size()), "serial");
    // The serial is stored with its most significant byte first and read as a signed integer, so
    // the top bit is cleared; a first byte of 0xC3 becomes 0x43.
    serial[0] &= 0x7F;  // a positive number
    check(gnutls_x509_crt_set_serial(certificate, serial.data(), serial.size()), "serial");
    std::time_t now = std::time(nullptr);
    // Backdated one hour so a peer whose clock runs slightly behind still sees the certificate as
    // active.
    check(gnutls_x509_crt_set_activation_time(certificate, now - 3600), "activation");
    // Valid for one year: 31,536,000 seconds after now.
    check(gnutls_x509_crt_set_expiration_time(certificate, now + 365L * 24 * 3600), "expiration");
    const char* error = nullptr;
    check(gnutls_x509_crt_set_dn(certificate, "CN=upstream.testbed", &error), "name");
    static constexpr char Name[] = "upstream.testbed";
    // sizeof Name - 1 leaves out the terminating NUL; GNUTLS_FSAN_SET starts the list, and the
    // address below is appended so both entries remain.
    check(gnutls_x509_crt_set_subject_alt_name(certificate, GNUTLS_SAN_DNSNAME, Name, sizeof Name - 1, GNUTLS_FSAN_SET),
          "alternative name");
    static constexpr unsigned char Loopback[] = {127, 0, 0, 1};
    check(gnutls_x509_crt_set_subject_alt_name(certificate, GNUTLS_SAN_IPADDRESS, Loopback, sizeof Loopback,
                                               GNUTLS_FSAN_APPEND),
          "alternative address");
    check(gnutls_x509_crt_set_key_usage(certificate, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
    check(gnutls_x509_crt_set_key(certificate, made.key), "public key");
    // The certificate is its own issuer and is signed with its own key using SHA-256.
    check(gnutls_x509_crt_sign2(certificate, certificate, made.key, GNUTLS_DIG_SHA256, 0), "signature");

    check(gnutls_certificate_allocate_credentials(&credentials_), "credentials");
    // GnuTLS copies the key and the certificate; `made` frees its own.
    int result = gnutls_certificate_set_x509_key(credentials_, &certificate, 1, made.key);
    // A throwing constructor never reaches the destructor, so the credentials are freed here
    // before check throws with this result.
    if (result < 0) {
        gnutls_certificate_free_credentials(credentials_);
        check(result, "credentials key");
    }
}

TlsIdentity::~TlsIdentity() {
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

}  // namespace zantaro::testbed
