// Proof Key for Code Exchange (RFC 7636), S256 method: the secret verifier
// stays in the application, the authorization request carries only its hash,
// so an authorization code caught on its way to the loopback listener is
// worthless without the verifier.
#pragma once

#include <QByteArray>

namespace zantaro::account {

// 43 characters of base64url from 32 random bytes.
QByteArray makeCodeVerifier();

// base64url (no padding) of SHA-256 over the verifier's ASCII text.
QByteArray codeChallengeS256(const QByteArray& verifier);

// An unguessable value for the "state" parameter.
QByteArray makeState();

}  // namespace zantaro::account
