/*
 * Produces the signed variants of the update archive. A small bundle is laid out in a temporary
 * folder, signed or left unsigned with one of two Ed25519 key pairs generated on first use, and
 * read back into entries for build. signedByName picks the variant, and it differs from the others
 * only in the key, the version code, the manifest format or one file edited after signing. The
 * testbed key's public half, and a helper that signs any folder with it, let tests set up an
 * installation that accepts these archives. The temporary folder is removed when signedByName
 * leaves, normally or by an exception.
 */
#include "testbed/downloads/signed_archives.h"

#include "testbed/downloads/update_archives.h"

#include "ed25519_key.h"
#include "signed_manifest.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zantaro::testbed::archives {
namespace {

namespace fs = std::filesystem;

platform::Ed25519KeyPair makeKeyPair() {
    auto pair = platform::generateEd25519KeyPair();
    // An empty result from the generator becomes an exception, raised to whichever caller first
    // asks for that key.
    if (!pair) throw std::runtime_error("testbed: no Ed25519 key pair");
    return *pair;
}

const platform::Ed25519KeyPair& testbedKey() {
    // Function-local statics: each pair is generated separately, once per process, on first use.
    static const platform::Ed25519KeyPair pair = makeKeyPair();
    return pair;
}

const platform::Ed25519KeyPair& strangerKey() {
    static const platform::Ed25519KeyPair pair = makeKeyPair();
    return pair;
}

// The bundle is laid out and signed on disk, then read back into archive
// entries: the manifest covers exactly the bytes and modes that travel.
struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zantaro-testbed-bundle-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place and creates a folder with a unique name.
        // An empty TMPDIR counts as unset.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("testbed: no temporary folder");
        path = pattern;
    }
    ~TemporaryFolder() {
        // The error code keeps remove_all from throwing, so the destructor never throws during
        // unwinding.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void writeFile(const fs::path& path, const std::string& bytes, unsigned mode) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // chmod runs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("testbed: cannot set a bundle file's mode");
}

// Modes the unpacker keeps as they are and a manifest may carry.
void layOutBundle(const fs::path& folder) {
    // Started again after an update, it leaves word of whom it runs as and
    // with what in its runtime folder.
    writeFile(folder / "bin/zantaro",
              "#!/bin/sh\necho zantaro\n"
              "[ -z \"$XDG_RUNTIME_DIR\" ] || echo \"$(id -u) $*\" >\"$XDG_RUNTIME_DIR/zantaro-started\"\n",
              0755);
    writeFile(folder / "lib/libzantaro_core.so", std::string(4096, 'z'), 0755);
    writeFile(folder / "share/README", "The next version.\n", 0644);
}

void sign(const fs::path& folder, const platform::Ed25519KeyPair& key, uint64_t versionCode = SignedVersionCode) {
    // writeSignedManifest's error message is carried into the exception. The default version code
    // gives the "signed" and "tampered" bundles 120.
    if (auto written = platform::writeSignedManifest(folder, versionCode, key.privateKeyPem); !written) {
        throw std::runtime_error("testbed: signing a bundle: " + written.error());
    }
}

// What a publisher's tool wrote before manifests named a version: the same
// files, without sizes, under the first format, signed all the same.
void signInFirstFormat(const fs::path& folder, const platform::Ed25519KeyPair& key) {
    std::string error;
    // Takes the path, hash and mode of each file from the shared manifest reader, asked for format
    // 1. The JSON is then rebuilt with only those three fields.
    const auto manifest = platform::manifestOfFolder(folder, 1, error);
    if (!manifest) throw std::runtime_error("testbed: reading a bundle: " + error);
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& entry : manifest->files) {
        char mode[8];
        // The mode is written as four octal digits with leading zeros, so 0755 becomes "0755". The
        // 8-byte buffer holds that and the terminator.
        std::snprintf(mode, sizeof mode, "%04o", entry.mode);
        files.push_back({{"path", entry.path}, {"sha256", entry.sha256}, {"mode", mode}});
    }
    const std::string bytes =
        nlohmann::ordered_json{{"format", "zantaro-manifest-1"}, {"files", std::move(files)}}.dump(1) + "\n";
    const auto signature = platform::signEd25519(key.privateKeyPem, bytes, error);
    if (!signature) throw std::runtime_error("testbed: signing a bundle: " + error);
    writeFile(folder / platform::ManifestFileName, bytes, 0644);
    writeFile(folder / platform::SignatureFileName, *signature, 0644);
}

std::vector<Entry> entriesOf(const fs::path& folder) {
    // The top folder is added by hand, because the iterator yields only what lies inside it.
    std::vector<Entry> entries{{std::string(BundleName) + "/", "", 0755, Entry::Kind::Directory}};
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = std::string(BundleName) + "/" + fs::relative(item.path(), folder).generic_string();
        struct stat info {};
        if (::lstat(item.path().c_str(), &info) != 0) throw std::runtime_error("testbed: cannot read a bundle file");
        // Only the permission bits (mask 0777) are kept, so setuid, setgid and sticky bits never
        // travel.
        const uint32_t mode = info.st_mode & 0777;
        if (item.is_directory()) {
            entries.push_back({name + "/", "", mode, Entry::Kind::Directory});
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            // Each file is read whole, and the entry keeps the default Kind::File.
            entries.push_back({name, std::string(std::istreambuf_iterator<char>(in), {}), mode});
        }
    }
    // Folders before what they hold, in a stable order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

std::vector<std::string> signedNames() {
    return {"signed", "tampered", "unsigned", "otherkey", "older", "unversioned"};
}

std::string signedByName(std::string_view name) {
    const auto known = signedNames();
    // An unknown name returns an empty string before any folder or key is made.
    if (std::find(known.begin(), known.end(), name) == known.end()) return {};
    TemporaryFolder bundle;
    layOutBundle(bundle.path);
    // Order matters for "tampered": it is signed first and its README is rewritten afterwards, so
    // the manifest no longer matches that file. "unsigned" matches none of these branches and is
    // built from the bare layout.
    if (name == "signed" || name == "tampered") sign(bundle.path, testbedKey());
    if (name == "otherkey") sign(bundle.path, strangerKey());
    if (name == "older") sign(bundle.path, testbedKey(), OlderVersionCode);
    if (name == "unversioned") signInFirstFormat(bundle.path, testbedKey());
    if (name == "tampered") writeFile(bundle.path / "share/README", "Not what was signed.\n", 0644);
    return build(entriesOf(bundle.path));
}

std::string updatePublicKey() {
    return testbedKey().publicKeyHex;
}

void signWithUpdateKey(const std::filesystem::path& folder, uint64_t versionCode) {
    // Uses the same key as the served archives, so a folder signed here and those archives share
    // one public key.
    sign(folder, testbedKey(), versionCode);
}

}  // namespace zantaro::testbed::archives
