/*
 * Makes the PKCE verifier, its S256 challenge and the state value, each verifier and state drawn
 * from the system's random source.
 */
#include "account/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace zantaro::account {
namespace {

constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray randomBase64Url() {
    // Eight 32-bit words give 32 bytes, which unpadded base64url turns into 43 characters.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toBase64(Base64Url);
}

}  // namespace

QByteArray makeCodeVerifier() {
    return randomBase64Url();
}

QByteArray codeChallengeS256(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(Base64Url);
}

QByteArray makeState() {
    return randomBase64Url();
}

}  // namespace zantaro::account
