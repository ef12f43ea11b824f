// zantaro-sign-manifest: writes and signs the manifest of an install folder,
// checks a folder against its manifest, and makes a publisher key pair.
#include "ed25519_key.h"
#include "private_file.h"
#include "publisher_key.h"
#include "signed_manifest.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using namespace zantaro::platform;

int usage() {
    std::cerr << "usage:\n"
                 "  zantaro-sign-manifest sign FOLDER PRIVATE_KEY_FILE\n"
                 "  zantaro-sign-manifest verify FOLDER [PUBLIC_KEY_OR_FILE]\n"
                 "  zantaro-sign-manifest generate PRIVATE_KEY_FILE   (prints the public key)\n";
    return 2;
}

// A key given as text, or the content of the file it names.
std::string keyText(const std::string& argument) {
    if (parsePublicKey(argument)) return argument;
    return readWholeFile(argument).value_or(std::string());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "sign" && argc == 4) {
        const auto key = readWholeFile(argv[3]);
        if (!key) {
            std::cerr << "cannot read the private key " << argv[3] << "\n";
            return 1;
        }
        const auto result = writeSignedManifest(argv[2], *key);
        if (!result) std::cerr << "not signed: " << result.error << "\n";
        return result ? 0 : 1;
    }
    if (command == "verify" && (argc == 3 || argc == 4)) {
        const std::string key = argc == 4 ? keyText(argv[3]) : std::string(PublisherPublicKey);
        if (key.empty()) {
            std::cout << "refused: " << NoPublisherKey << "; name the key: verify FOLDER PUBLIC_KEY\n";
            return 1;
        }
        const auto result = verifyFolder(argv[2], key);
        std::cout << (result ? "verified" : "refused: " + result.error) << "\n";
        return result ? 0 : 1;
    }
    if (command == "generate" && argc == 3) {
        const auto pair = generateEd25519KeyPair();
        if (!pair || !writePrivateFile(argv[2], pair->privateKeyPem)) {
            std::cerr << "cannot write the key pair\n";
            return 1;
        }
        std::cout << pair->publicKeyHex << "\n";
        return 0;
    }
    return usage();
}
