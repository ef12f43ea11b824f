// A small install folder in a temporary directory, signed with a throwaway
// key pair made for the test.
#pragma once

#include "ed25519_key.h"
#include "signed_manifest.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace zantaro::test {

inline platform::Ed25519KeyPair throwawayKeyPair() {
    static const platform::Ed25519KeyPair pair = *platform::generateEd25519KeyPair();
    return pair;
}

inline void writeFileWithMode(const std::filesystem::path& path, const std::string& bytes, unsigned mode) {
    std::filesystem::create_directories(path.parent_path());
    TempDir::write(path.string(), bytes);
    ::chmod(path.c_str(), mode);
}

// bin/zantaro (0755), lib/libzantaro_core.so (0755) and share/zantaro/notes.txt (0644).
inline void makeSampleInstall(const std::filesystem::path& folder) {
    writeFileWithMode(folder / "bin/zantaro", "#!/bin/sh\necho app\n", 0755);
    writeFileWithMode(folder / "lib/libzantaro_core.so", std::string(5000, 'x'), 0755);
    writeFileWithMode(folder / "share/zantaro/notes.txt", "notes\n", 0644);
}

// The version code a test folder's manifest names unless the test says otherwise.
inline constexpr uint64_t SampleVersionCode = 100;

inline bool signFolder(const std::filesystem::path& folder, uint64_t versionCode = SampleVersionCode) {
    return static_cast<bool>(platform::writeSignedManifest(folder, versionCode, throwawayKeyPair().privateKeyPem));
}

}  // namespace zantaro::test
