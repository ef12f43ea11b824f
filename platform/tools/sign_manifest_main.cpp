// zantaro-sign-manifest: writes and signs the manifest of an install folder
// with the build's version code, checks a folder against its manifest, and
// makes a publisher key pair.
#include "ed25519_key.h"
#include "private_file.h"
#include "publisher_key.h"
#include "signed_manifest.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace zantaro::platform;

// Returns 2, the status for a wrong command line, which main also gives for a bad version code.
int usage() {
    std::cerr << "usage:\n"
                 "  zantaro-sign-manifest sign FOLDER PRIVATE_KEY_FILE VERSION_CODE\n"
                 "  zantaro-sign-manifest verify FOLDER [PUBLIC_KEY_OR_FILE]\n"
                 "  zantaro-sign-manifest generate PRIVATE_KEY_FILE   (prints the public key)\n";
    return 2;
}

// A key given as text, or the content of the file it names.
std::string keyText(const std::string& argument) {
    // An argument that parses as a public key is used as it is; anything else is read as a file
    // path, and an unreadable file gives empty text, which main then refuses.
    if (parsePublicKey(argument)) return argument;
    return readWholeFile(argument).value_or(std::string());
}

// A whole number of at least 1, as the build number is.
std::optional<uint64_t> versionCode(const std::string& text) {
    uint64_t code = 0;
    // Decimal digits only, with no sign or spaces: "0", "12a" and "" are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (error != std::errc() || end != text.data() + text.size() || code == 0) return std::nullopt;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument the command is empty and falls through to usage.
    const std::string command = argc > 1 ? argv[1] : "";
    // Each command is taken only with its exact count of arguments; any other call prints usage.
    if (command == "sign" && argc == 5) {
        const auto key = readWholeFile(argv[3]);
        if (!key) {
            std::cerr << "cannot read the private key " << argv[3] << "\n";
            return 1;
        }
        const auto code = versionCode(argv[4]);
        if (!code) {
            std::cerr << "the version code must be a whole number of at least 1, not " << argv[4] << "\n";
            return 2;
        }
        const auto result = writeSignedManifest(argv[2], *code, *key);
        if (!result) std::cerr << "not signed: " << result.error() << "\n";
        return result ? 0 : 1;
    }
    if (command == "verify" && (argc == 3 || argc == 4)) {
        // Without a named key the built-in publisher key is used; an empty key, built in or read,
        // refuses the check.
        const std::string key = argc == 4 ? keyText(argv[3]) : std::string(PublisherPublicKey);
        if (key.empty()) {
            std::cout << "refused: " << NoPublisherKey << "; name the key: verify FOLDER PUBLIC_KEY\n";
            return 1;
        }
        std::string error;
        const auto manifest = verifiedManifest(argv[2], key, error);
        // The verdict goes to standard output and the exit status is 0 only when the folder
        // matches its manifest.
        std::cout << (manifest ? "verified: version " + std::to_string(manifest->versionCode) : "refused: " + error)
                  << "\n";
        return manifest ? 0 : 1;
    }
    if (command == "generate" && argc == 3) {
        const auto pair = generateEd25519KeyPair();
        // The public key is printed only once the private key has been written.
        if (!pair || !writePrivateFile(argv[2], pair->privateKeyPem)) {
            std::cerr << "cannot write the key pair\n";
            return 1;
        }
        std::cout << pair->publicKeyHex << "\n";
        return 0;
    }
    return usage();
}
