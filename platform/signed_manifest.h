// The signed manifest of an install folder: the build's version code and
// every regular file with its relative path, size, SHA-256 and mode, signed
// with the publisher's Ed25519 key. An update is trusted only when its folder
// matches a manifest whose signature verifies with the public key built into
// the program, and only when the version it names is not older than the
// installed one.
#pragma once

#include "manifest_entry.h"
#include "zantaro/expected.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::platform {

// Both live at the root of the folder they describe and are not listed in it.
inline constexpr std::string_view ManifestFileName = "zantaro-manifest.json";
inline constexpr std::string_view SignatureFileName = "zantaro-manifest.sig";

// Entries sorted by path, each path once.
struct Manifest {
    // The build number of what the folder holds, as the application reports
    // it; at least 1. What keeps an older signed folder from replacing a
    // newer one.
    uint64_t versionCode = 0;
    std::vector<ManifestEntry> files;
};

// How much a manifest may list, checked before the first listed file is
// opened, so root never takes on more than this from a folder its user
// controls: the bounds an unpacked update archive has.
struct ManifestLimits {
    uint64_t maxFiles = 10000;
    uint64_t maxBytes = 256ULL * 1024 * 1024;  // all listed files together
};

// Done, or the error saying what was refused, for logs and error replies.
using ManifestResult = Expected<void, std::string>;

// The manifest's file bytes: a JSON object {"format": "zantaro-manifest-2",
// "version_code": 10203, "files": [{"path", "size", "sha256", "mode": "0755"},
// ...]}.
std::string encodeManifest(const Manifest& manifest);

// Strict reading: exactly those members with those types, a version code of
// at least 1, a path rule, sorted unique paths, at least one file, no more
// files or bytes than `limits`. Nothing on any deviation; a manifest of the
// first format, which named no version, is refused as such.
std::optional<Manifest> parseManifest(std::string_view bytes, std::string& error, const ManifestLimits& limits = {});

// The manifest of what the folder holds now, naming `versionCode`. Refuses
// links, special files and modes a manifest may not carry.
std::optional<Manifest> manifestOfFolder(const std::filesystem::path& folder, uint64_t versionCode,
                                         std::string& error);

// Writes the folder's manifest naming `versionCode` (at least 1) and its
// detached signature (64 raw bytes) into the folder, signed with a PEM
// Ed25519 private key.
ManifestResult writeSignedManifest(const std::filesystem::path& folder, uint64_t versionCode,
                                   std::string_view privateKeyPem);

// A manifest as its folder carries it: the bytes that were signed, the
// signature, and what the bytes say.
struct SignedManifest {
    Manifest manifest;
    std::string bytes;
    std::string signature;
};

// The folder's manifest once its signature by `publicKey` (64 hex digits or
// a PEM public key) verifies and it keeps within `limits`. No listed file is
// opened: this is the check that comes before any of them is read.
std::optional<SignedManifest> readSignedManifest(const std::filesystem::path& folder, std::string_view publicKey,
                                                 std::string& error, const ManifestLimits& limits = {});

// The version code the folder's signed manifest names, for the folder an
// update would replace. A folder signed before manifests named versions
// (the first format) reads as version 0, below every versioned update.
// Nothing when the folder carries no manifest that `publicKey` signed.
std::optional<uint64_t> signedVersionOf(const std::filesystem::path& folder, std::string_view publicKey,
                                        std::string& error);

// Each listed file as readListedFile (listed_file.h) reads it: a regular
// file reached without links, of its listed size and digest. Files the
// manifest does not list are not looked at.
ManifestResult checkListedFiles(const std::filesystem::path& folder, const Manifest& manifest);

// Accepts the folder only when its manifest carries a valid signature by
// `publicKey` and the folder holds exactly the listed files with their
// sizes, digests and modes: a missing or extra file or folder, a link, a
// special file, an absolute or ".." path, an empty manifest, a missing or
// bad signature are each refused with a reason.
ManifestResult verifyFolder(const std::filesystem::path& folder, std::string_view publicKey);

// The folder's verified manifest (as verifyFolder checks it), for callers
// that go on to look up one file's entry.
std::optional<Manifest> verifiedManifest(const std::filesystem::path& folder, std::string_view publicKey,
                                         std::string& error);

}  // namespace zantaro::platform
