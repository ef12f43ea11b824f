/*
 * Wraps OpenSSL's EVP interface for Ed25519 key parsing, signing, verification and key generation,
 * and for SHA-256 digests. Every OpenSSL object is held in a unique_ptr with its matching free
 * function, so each early return releases whatever was already allocated. Public keys move between
 * functions as raw 32-byte strings: parsePublicKey produces that form and verifyEd25519 takes it.
 * Sha256 keeps one digest context that hexDigest finalizes and drops, and sha256OfDescriptor feeds
 * such a digest from a descriptor.
 */
#include "ed25519_key.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Ed25519 public keys are 32 bytes and signatures 64; both sizes are checked on every key and
// signature that passes through here.
constexpr size_t RawKeySize = 32;
constexpr size_t SignatureSize = 64;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Odd lengths and any non-hex character give nothing; "0aFf" gives the two bytes 0x0A and 0xFF,
// and an empty text gives an empty string.
std::optional<std::string> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Empty or all-whitespace text gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The PKey is null when OpenSSL rejects the bytes; callers test it before use.
PKey publicKeyFromRaw(std::string_view raw) {
    return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.data()), raw.size()),
                &EVP_PKEY_free);
}

}  // namespace

// High nibble first, lowercase: the byte 0x3C becomes "3c".
std::string toHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::string> parsePublicKey(std::string_view text) {
    text = trimmed(text);
    // Exactly 64 characters after trimming always take the hex path, so such a text that is not
    // all hex digits gives nothing rather than being tried as PEM.
    if (text.size() == RawKeySize * 2) return fromHex(text);
    // The PEM header must be the first non-blank text; a header found later or not at all is
    // refused.
    if (text.find("-----BEGIN PUBLIC KEY-----") != 0) return std::nullopt;
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    if (!bio) return std::nullopt;
    PKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    // A valid PEM key of another type, such as RSA or EC, is refused here.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
    std::string raw(RawKeySize, '\0');
    size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
        size != RawKeySize)
        return std::nullopt;
    return raw;
}

// Ed25519 hashes internally, so the init takes no digest and the whole message is signed by one
// EVP_DigestSign call rather than update and final steps. A failed BIO leaves the key null and
// reports the PEM error.
std::optional<std::string> signEd25519(std::string_view privateKeyPem, std::string_view message, std::string& error) {
    Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())), &BIO_free);
    PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        error = "not an Ed25519 private key in PEM form";
        return std::nullopt;
    }
    MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(SignatureSize, '\0');
    size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        size != SignatureSize) {
        // One text covers a failed context allocation, init, signing or an unexpected signature
        // length.
        error = "signing failed";
        return std::nullopt;
    }
    return signature;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // The key must be the raw 32 bytes parsePublicKey returns, not its 64-digit hex; wrong lengths
    // are refused before OpenSSL sees them.
    if (publicKey.size() != RawKeySize || signature.size() != SignatureSize) return false;
    PKey key = publicKeyFromRaw(publicKey);
    MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature; 0 (mismatch) and negative values (errors) both become false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<Ed25519KeyPair> generateEd25519KeyPair() {
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key) return std::nullopt;
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer; the PEM is copied into a string in the return
    // statement, before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    std::string raw(RawKeySize, '\0');
    size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1)
        return std::nullopt;
    // The public half is lowercase hex, one of the two forms parsePublicKey accepts.
    return Ed25519KeyPair{std::string(data, static_cast<size_t>(length)), toHex(raw)};
}

// Any negative read, including one interrupted by a signal, gives nothing; reading starts at the
// descriptor's current offset.
std::optional<std::string> sha256OfDescriptor(int fd) {
    Sha256 digest;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        digest.update(std::string_view(buffer, static_cast<size_t>(count)));
    }
    std::string hex = digest.hexDigest();
    // An empty digest means the Sha256 context could not be set up.
    if (hex.empty()) return std::nullopt;
    return hex;
}

// Defined here so the header needs only the forward-declared evp_md_ctx_st.
void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // Only an exhausted allocator fails here; the digest then comes out empty.
    if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (context_) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

// The context is dropped after finalizing, so later update calls add nothing and a second
// hexDigest returns an empty string.
std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context_ || EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) return {};
    context_.reset();
    return toHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// A one-shot digest in the same lowercase form as Sha256::hexDigest; even an empty input gives 64
// digits.
std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return toHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace zantaro::platform
