// Ed25519 keys, signatures and SHA-256 digests over OpenSSL, for the signed
// manifests that vouch for an install folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace zantaro::platform {

// A public key as the build option and the configuration carry it: either
// 64 hexadecimal digits (the raw 32-byte key) or a PEM "PUBLIC KEY" block.
// The raw 32 bytes, or nothing when the text is neither.
std::optional<std::string> parsePublicKey(std::string_view text);

// The 64-byte signature of `message` with a PEM private key, or nothing
// (with `error` filled) when the key is not an Ed25519 private key.
std::optional<std::string> signEd25519(std::string_view privateKeyPem, std::string_view message, std::string& error);

// True only when `signature` is a valid signature of `message` by the raw
// 32-byte `publicKey`.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

struct Ed25519KeyPair {
    std::string privateKeyPem;
    std::string publicKeyHex;
};
// A fresh pair, for the publisher's first key and for tests' throwaway keys.
std::optional<Ed25519KeyPair> generateEd25519KeyPair();

// Lowercase hexadecimal SHA-256 of the bytes the descriptor reads from its
// current offset to the end, or nothing on a read error.
std::optional<std::string> sha256OfDescriptor(int fd);
std::string sha256Hex(std::string_view bytes);

// A SHA-256 fed piece by piece, for a digest taken while the bytes are
// copied elsewhere.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Lowercase hexadecimal; ends the digest.
    std::string hexDigest();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

std::string toHex(std::string_view bytes);

}  // namespace zantaro::platform
