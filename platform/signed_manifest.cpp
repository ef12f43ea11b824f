/*
 * Builds, signs, reads and checks the signed manifest of a folder. On the writing side, scanFolder
 * walks the tree without opening files, manifestOfFolder opens each file found and records its
 * size and digest, encodeManifest turns the result into bytes, and writeSignedManifest stores
 * those bytes and their Ed25519 signature at the folder's root. On the reading side,
 * readSignedBytes reads the two root files under fixed caps and verifies the signature before
 * parseManifest looks at the bytes and applies the count and size limits. verifiedManifest then
 * compares the signed listing with a fresh scan, and only after that reads each listed file's
 * contents through checkListedFiles.
 */
#include "signed_manifest.h"

#include "ed25519_key.h"
#include "listed_file.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace zantaro::platform {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The only format that parseManifest accepts and that encodeManifest writes.
constexpr std::string_view Format = "zantaro-manifest-2";
// Named no version; read only for the version of an installed folder.
constexpr std::string_view FirstFormat = "zantaro-manifest-1";
// Setuid, setgid, group-writable or other-writable. Any of these bits refuses a scanned file or
// folder, and refuses a mode listed in a manifest.
constexpr unsigned ForbiddenModeBits = S_ISUID | S_ISGID | S_IWGRP | S_IWOTH;

ManifestResult refused(std::string error) {
    return Unexpected{std::move(error)};
}

// Besides the checks at the ends of the path, every slash-separated part must be non-empty and
// must not be "." or "..". For "a/b", the loop checks "a" (end 1) and then "b" (find gives npos,
// so end is 3), and then start becomes 4, which ends the loop. For "a//b", the empty middle part
// is refused.
bool isSafePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    if (path.find('\0') != std::string_view::npos || path.find('\n') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        // An empty part also catches a doubled slash.
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Only lowercase hex is accepted, so a digest written in uppercase is refused.
bool isDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Exactly four octal digits: "0755" gives 7*64+5*8+5 = 493 (0755), while "755" and "0855" give
// nothing.
std::optional<unsigned> parseMode(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    return mode;
}

// Keeps only the permission bits and pads them to four digits, which is the form parseMode reads
// back.
std::string modeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Compares the whole relative path, so only the two files at the root match; a file with the same
// name inside a subfolder is an ordinary file.
bool isManifestOwnFile(const std::string& path) { return path == ManifestFileName || path == SignatureFileName; }

// The whole content of a small regular file at the folder's root, never
// through a link and never waiting on a FIFO.
std::optional<std::string> readRootFile(const fs::path& folder, std::string_view name, size_t cap) {
    std::string error;
    const OwnedFd root = openFolder(folder.string(), error);
    const OwnedFd file = root ? openBeneath(root.get(), name, error) : OwnedFd();
    struct stat info {};
    // Gives nothing when the folder or the name cannot be opened beneath it, or when the size
    // fstat reports is above `cap`.
    if (!file || ::fstat(file.get(), &info) != 0 || static_cast<uint64_t>(info.st_size) > cap) return std::nullopt;
    std::string bytes;
    // Reads exactly the size fstat gave, appending each piece the read hands over.
    if (!readExactly(file.get(), static_cast<uint64_t>(info.st_size),
                     [&](std::string_view piece) {
                         bytes.append(piece);
                         return true;
                     },
                     error))
        return std::nullopt;
    return bytes;
}

// `mode` holds the permission bits only (st_mode & 07777), and `size` is what lstat reported.
struct ScannedFile {
    std::string path;
    unsigned mode = 0;
    uint64_t size = 0;
};

// `folders` holds the relative path of every directory below the root; the root itself is not
// included.
struct FolderScan {
    std::vector<ScannedFile> files;  // sorted by path, the manifest's own two left out
    std::set<std::string> folders;
};

// What lies under the folder, by name, type and mode only: no file is opened
// and no link is followed.
std::optional<FolderScan> scanFolder(const fs::path& folder, std::string& error) {
    std::error_code failure;
    // symlink_status means that a root which is itself a link is refused as not a folder.
    const auto rootStatus = fs::symlink_status(folder, failure);
    if (failure || !fs::is_directory(rootStatus)) {
        error = "not a folder: " + folder.string();
        return std::nullopt;
    }
    FolderScan scan;
    fs::recursive_directory_iterator walk(folder, failure), end;
    // The walk stops at its first error, and the error is reported after the loop.
    for (; !failure && walk != end; walk.increment(failure)) {
        const fs::path& path = walk->path();
        const std::string relative = path.lexically_relative(folder).generic_string();
        struct stat info {};
        // lstat describes a link itself rather than its target, so the link check below sees every
        // link.
        if (::lstat(path.c_str(), &info) != 0) {
            error = "cannot read " + relative;
            return std::nullopt;
        }
        const unsigned mode = info.st_mode & 07777;
        if (S_ISLNK(info.st_mode)) {
            error = "link refused: " + relative;
            return std::nullopt;
        }
        // Checked before the directory case, so folders with forbidden bits are refused as well.
        if (mode & ForbiddenModeBits) {
            error = "unsafe mode " + modeText(mode) + ": " + relative;
            return std::nullopt;
        }
        if (S_ISDIR(info.st_mode)) {
            scan.folders.insert(relative);
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            error = "special file refused: " + relative;
            return std::nullopt;
        }
        // Files are skipped only when they are the root's manifest and signature.
        if (!isManifestOwnFile(relative)) scan.files.push_back({relative, mode, static_cast<uint64_t>(info.st_size)});
    }
    if (failure) {
        error = "cannot list " + folder.string() + ": " + failure.message();
        return std::nullopt;
    }
    // Uses byte-wise string order, the same order parseManifest requires, so compareListing can
    // walk both lists side by side.
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; });
    return scan;
}

// The folder holds exactly the listed files and the folders above them,
// with their modes; sizes and digests are the files' own check.
ManifestResult compareListing(const Manifest& manifest, const FolderScan& scan) {
    // Every ancestor of every listed path is expected. For example, "a/b/c" adds "a/b" and "a". A
    // folder that holds no listed file, including an empty one, counts as extra.
    std::set<std::string> expectedFolders;
    for (const auto& entry : manifest.files)
        for (auto parent = fs::path(entry.path).parent_path(); !parent.empty(); parent = parent.parent_path())
            expectedFolders.insert(parent.generic_string());
    for (const auto& found : scan.folders)
        if (!expectedFolders.count(found)) return refused("extra folder: " + found);

    const auto& listed = manifest.files;
    const auto& present = scan.files;
    size_t i = 0, j = 0;
    // A merge of two sorted lists. With listed [a, c] and present [a, b], "a" matches on both
    // sides, and then "b" is smaller than "c", so "b" is an extra file.
    while (i < listed.size() || j < present.size()) {
        // When `present` is used up, the loop condition guarantees that `listed[i]` exists.
        if (j == present.size() || (i < listed.size() && listed[i].path < present[j].path))
            return refused("missing file: " + listed[i].path);
        if (i == listed.size() || present[j].path < listed[i].path) return refused("extra file: " + present[j].path);
        if (listed[i].mode != present[j].mode) return refused("mode mismatch: " + listed[i].path);
        ++i;
        ++j;
    }
    return {};
}

}  // namespace

// ordered_json keeps the keys in the order they are inserted, so the same manifest always encodes
// to the same bytes, and these are the bytes that get signed.
std::string encodeManifest(const Manifest& manifest) {
    Json files = Json::array();
    for (const auto& entry : manifest.files)
        files.push_back(
            {{"path", entry.path}, {"size", entry.size}, {"sha256", entry.sha256}, {"mode", modeText(entry.mode)}});
    const Json document = {{"format", Format}, {"version_code", manifest.versionCode}, {"files", std::move(files)}};
    return document.dump(1) + "\n";
}

std::optional<Manifest> parseManifest(std::string_view bytes, std::string& error, const ManifestLimits& limits) {
    // Parsing without exceptions gives a discarded value on bad JSON. is_object() is then false,
    // so bad JSON falls through to "malformed manifest".
    const Json document = Json::parse(bytes, nullptr, false);
    // The first format is checked before the strict test so that it gets its own error instead of
    // "malformed".
    if (document.is_object() && document.contains("format") && document["format"] == FirstFormat) {
        error = "the manifest names no version (format " + std::string(FirstFormat) + ")";
        return std::nullopt;
    }
    // Set in advance so that every bare refusal below carries this text; it is cleared only on
    // success.
    error = "malformed manifest";
    if (!document.is_object() || document.size() != 3 || !document.contains("format") ||
        !document.contains("version_code") || !document.contains("files") || document["format"] != Format ||
        !document["version_code"].is_number_unsigned() || !document["files"].is_array())
        return std::nullopt;
    Manifest manifest;
    // Negative, fractional and non-numeric version codes were already refused by
    // is_number_unsigned.
    manifest.versionCode = document["version_code"].get<uint64_t>();
    if (manifest.versionCode == 0) {
        error = "the manifest names no version (version code 0)";
        return std::nullopt;
    }
    const Json& files = document["files"];
    // The file count is checked before any entry is read.
    if (files.size() > limits.maxFiles) {
        error = "the manifest lists " + std::to_string(files.size()) + " files, more than the " +
                std::to_string(limits.maxFiles) + " allowed";
        return std::nullopt;
    }
    uint64_t total = 0;
    for (const auto& item : files) {
        if (!item.is_object() || item.size() != 4 || !item.contains("path") || !item.contains("size") ||
            !item.contains("sha256") || !item.contains("mode") || !item["path"].is_string() ||
            !item["size"].is_number_unsigned() || !item["sha256"].is_string() || !item["mode"].is_string())
            return std::nullopt;
        // The mode stays 0 until the mode string below has parsed and passed the forbidden-bit
        // check.
        ManifestEntry entry{item["path"].get<std::string>(), item["sha256"].get<std::string>(), 0,
                            item["size"].get<uint64_t>()};
        if (!isSafePath(entry.path) || isManifestOwnFile(entry.path)) {
            error = "refused path in manifest: " + entry.path;
            return std::nullopt;
        }
        const auto mode = parseMode(item["mode"].get<std::string>());
        if (!isDigest(entry.sha256) || !mode) return std::nullopt;
        if (*mode & ForbiddenModeBits) {
            error = "unsafe mode in manifest: " + entry.path;
            return std::nullopt;
        }
        entry.mode = *mode;
        // Requiring each path to be strictly greater than the one before it enforces both sorted
        // order and uniqueness: "b" after "b" is refused, and so is "a" after "b".
        if (!manifest.files.empty() && manifest.files.back().path >= entry.path) {
            error = "manifest paths are not sorted and unique";
            return std::nullopt;
        }
        // Compared one by one, so no sum of huge sizes can wrap around.
        if (entry.size > limits.maxBytes || total > limits.maxBytes - entry.size) {
            error = "the manifest lists more than the " + std::to_string(limits.maxBytes) + " bytes allowed";
            return std::nullopt;
        }
        total += entry.size;
        manifest.files.push_back(std::move(entry));
    }
    if (manifest.files.empty()) {
        error = "empty manifest";
        return std::nullopt;
    }
    error.clear();
    return manifest;
}

std::optional<Manifest> manifestOfFolder(const fs::path& folder, uint64_t versionCode, std::string& error) {
    const auto scan = scanFolder(folder, error);
    if (!scan) return std::nullopt;
    if (scan->files.empty()) {
        error = "no files in " + folder.string();
        return std::nullopt;
    }
    // Each file is opened beneath this root descriptor rather than by a full path.
    const OwnedFd root = openFolder(folder.string(), error);
    if (!root) return std::nullopt;
    Manifest manifest;
    manifest.versionCode = versionCode;
    for (const auto& found : scan->files) {
        const OwnedFd file = openBeneath(root.get(), found.path, error);
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0) {
            // When the open itself fails, openBeneath has already set the error text, so it is
            // kept.
            if (file) error = "cannot read " + found.path;
            return std::nullopt;
        }
        // The recorded size is the opened file's current size, not the size the scan saw.
        const auto size = static_cast<uint64_t>(info.st_size);
        // With no callback, readExactly's result is used as the file's SHA-256 entry.
        const auto digest = readExactly(file.get(), size, {}, error);
        if (!digest) {
            error = found.path + ": " + error;
            return std::nullopt;
        }
        manifest.files.push_back({found.path, *digest, found.mode, size});
    }
    return manifest;
}

ManifestResult writeSignedManifest(const fs::path& folder, uint64_t versionCode, std::string_view privateKeyPem) {
    // Refused before scanning, since parseManifest would refuse a version code of 0 anyway.
    if (versionCode == 0) return refused("a manifest names a version code of at least 1");
    std::string error;
    const auto manifest = manifestOfFolder(folder, versionCode, error);
    if (!manifest) return refused(error);
    const std::string bytes = encodeManifest(*manifest);
    const auto signature = signEd25519(privateKeyPem, bytes, error);
    if (!signature) return refused(error);
    // The manifest is written first and the signature second. Neither file is in the listing, so
    // writing them does not change what was scanned.
    for (const auto& [name, content] : {std::pair{ManifestFileName, std::string_view(bytes)},
                                        std::pair{SignatureFileName, std::string_view(*signature)}}) {
        const fs::path path = folder / name;
        // O_NOFOLLOW refuses a link placed at either name; O_TRUNC replaces an existing file's
        // contents; 0644 applies only when the file is created.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        // One write call only; a short write counts as a failure.
        const bool written = fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size());
        if (fd >= 0) ::close(fd);
        if (!written) return refused("cannot write " + path.string());
    }
    return {};
}

namespace {

// The manifest's bytes and signature once the signature verifies.
std::optional<SignedManifest> readSignedBytes(const fs::path& folder, std::string_view publicKey, std::string& error) {
    const auto key = parsePublicKey(publicKey);
    if (!key) {
        error = "the public key is not an Ed25519 key";
        return std::nullopt;
    }
    // The manifest is capped at 16 MiB and the signature at 1024 bytes, so the read stays bounded
    // no matter what the folder holds.
    constexpr size_t ManifestCap = 16 * 1024 * 1024;
    auto bytes = readRootFile(folder, ManifestFileName, ManifestCap);
    if (!bytes) {
        error = "no manifest in " + folder.string();
        return std::nullopt;
    }
    auto signature = readRootFile(folder, SignatureFileName, 1024);
    if (!signature) {
        error = "no manifest signature in " + folder.string();
        return std::nullopt;
    }
    // The signature covers the exact bytes read, and nothing parses those bytes until it has
    // verified.
    if (!verifyEd25519(*key, *bytes, *signature)) {
        error = "bad manifest signature";
        return std::nullopt;
    }
    // The manifest member is left empty here; readSignedManifest fills it in after parsing.
    return SignedManifest{{}, std::move(*bytes), std::move(*signature)};
}

}  // namespace

std::optional<SignedManifest> readSignedManifest(const fs::path& folder, std::string_view publicKey,
                                                 std::string& error, const ManifestLimits& limits) {
    auto signed_ = readSignedBytes(folder, publicKey, error);
    if (!signed_) return std::nullopt;
    // The limits are applied only to bytes whose signature has already verified.
    auto manifest = parseManifest(signed_->bytes, error, limits);
    if (!manifest) return std::nullopt;
    signed_->manifest = std::move(*manifest);
    return signed_;
}

std::optional<uint64_t> signedVersionOf(const fs::path& folder, std::string_view publicKey, std::string& error) {
    const auto signed_ = readSignedBytes(folder, publicKey, error);
    if (!signed_) return std::nullopt;
    const Json document = Json::parse(signed_->bytes, nullptr, false);
    // Checked before parseManifest, which would refuse the first format; a signed folder in the
    // first format reads as version 0.
    if (document.is_object() && document.contains("format") && document["format"] == FirstFormat) return 0;
    // The installed folder was a source once: it keeps within the same bounds.
    const auto manifest = parseManifest(signed_->bytes, error);
    if (!manifest) return std::nullopt;
    return manifest->versionCode;
}

ManifestResult checkListedFiles(const fs::path& folder, const Manifest& manifest) {
    std::string error;
    const OwnedFd root = openFolder(folder.string(), error);
    if (!root) return refused(error);
    // Every entry is read relative to the one root descriptor, and the first failure is returned
    // unchanged.
    for (const auto& entry : manifest.files)
        if (auto read = readListedFile(root.get(), entry); !read) return read;
    return {};
}

std::optional<Manifest> verifiedManifest(const fs::path& folder, std::string_view publicKey, std::string& error) {
    auto signed_ = readSignedManifest(folder, publicKey, error);
    if (!signed_) return std::nullopt;
    // The scan happens only after the signature and limits have passed.
    const auto scan = scanFolder(folder, error);
    if (!scan) return std::nullopt;
    auto checked = compareListing(signed_->manifest, *scan);
    // File contents are read only when the listing matches, so no unlisted file is ever opened.
    if (checked) checked = checkListedFiles(folder, signed_->manifest);
    if (!checked) {
        error = checked.error();
        return std::nullopt;
    }
    error.clear();
    return std::move(signed_->manifest);
}

// Runs the same checks as verifiedManifest and drops the manifest, keeping only the refusal
// reason.
ManifestResult verifyFolder(const fs::path& folder, std::string_view publicKey) {
    std::string error;
    if (!verifiedManifest(folder, publicKey, error)) return refused(error);
    return {};
}

}  // namespace zantaro::platform
