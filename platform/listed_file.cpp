/*
 * Reads a file a manifest lists, beneath an open folder, without following links. openBeneath
 * walks the path one part at a time with openat and keeps only the current folder open.
 * readListedBytes checks the size from fstat before reading. readExactly then reads exactly that
 * many bytes, hashes them and passes them to an optional sink, and returns the hex SHA-256 that is
 * compared with the entry's.
 */
#include "listed_file.h"

#include "ed25519_key.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
constexpr int FileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string failed(std::string_view what, int error) {
    // O_NOFOLLOW makes opening a link fail with ELOOP, so that case is named instead of showing
    // the system's text.
    return std::string(what) + ": " + (error == ELOOP ? "a link" : std::strerror(error));
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // reset closes this object's own descriptor before taking the other's.
    if (this != &other) reset(other.release());
    return *this;
}

int OwnedFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

OwnedFd openFolder(const std::string& path, std::string& error) {
    OwnedFd folder(::open(path.c_str(), FolderFlags));
    if (!folder) error = failed("cannot open " + path, errno);
    return folder;
}

OwnedFd openBeneath(int folder, std::string_view relative, std::string& error) {
    const std::string shown(relative);
    const auto refuse = [&](int failure) {
        error = failure == ELOOP ? "link refused: " + shown : failed("cannot open " + shown, failure);
        return OwnedFd();
    };
    OwnedFd current;
    int at = folder;
    for (;;) {
        const size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        // Empty parts, from a leading, doubled or trailing slash, and "." or ".." are refused, so
        // the walk cannot leave the folder or skip a step.
        if (part.empty() || part == "." || part == "..") {
            error = "refused path: " + shown;
            return {};
        }
        if (slash == std::string_view::npos) {
            OwnedFd file(::openat(at, part.c_str(), FileFlags));
            if (!file) return refuse(errno);
            struct stat info {};
            if (::fstat(file.get(), &info) != 0) return refuse(errno);
            // A FIFO, device or socket opens at once thanks to O_NONBLOCK and is refused here,
            // before any byte is read.
            if (!S_ISREG(info.st_mode)) {
                error = "special file refused: " + shown;
                return {};
            }
            return file;
        }
        OwnedFd next(::openat(at, part.c_str(), FolderFlags));
        // A link in place of a folder fails O_DIRECTORY|O_NOFOLLOW with ENOTDIR.
        if (!next) return refuse(errno == ENOTDIR ? ELOOP : errno);
        // Assigning next closes the folder opened before it. at always names the last folder
        // opened, starting with the caller's, which is never closed here.
        current = std::move(next);
        at = current.get();
        relative.remove_prefix(slash + 1);
    }
}

std::optional<std::string> readExactly(int fd, uint64_t size, const ByteSink& sink, std::string& error) {
    Sha256 digest;
    char buffer[64 * 1024];
    for (uint64_t left = size; left > 0;) {
        // Each read asks for no more than is left, so this loop never takes a byte past size.
        const ssize_t count = ::read(fd, buffer, static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer)));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = failed("read failed", errno);
            return std::nullopt;
        }
        // End of file before size bytes means the file shrank after it was measured.
        if (count == 0) {
            error = "shorter than its listed " + std::to_string(size) + " bytes";
            return std::nullopt;
        }
        const std::string_view piece(buffer, static_cast<size_t>(count));
        digest.update(piece);
        // The digest is updated before the sink sees the piece; a refusing sink ends the read at
        // once.
        if (sink && !sink(piece)) {
            error = "the bytes were not taken";
            return std::nullopt;
        }
        left -= static_cast<uint64_t>(count);
    }
    // One byte more tells a file that grew after it was measured.
    for (;;) {
        const ssize_t count = ::read(fd, buffer, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count != 0) {
            error =
                count > 0 ? "larger than its listed " + std::to_string(size) + " bytes" : failed("read failed", errno);
            return std::nullopt;
        }
        break;
    }
    std::string hex = digest.hexDigest();
    // An empty digest is treated as a failure, not as a value to compare.
    if (hex.empty()) {
        error = "no SHA-256 digest";
        return std::nullopt;
    }
    return hex;
}

Expected<void, std::string> readListedBytes(int fd, const ManifestEntry& entry, const ByteSink& sink) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Unexpected{failed("cannot read " + entry.path, errno)};
    if (!S_ISREG(info.st_mode)) return Unexpected{"special file refused: " + entry.path};
    // Refused before a byte is read: what lies there now is not what was signed.
    const auto size = static_cast<uint64_t>(info.st_size);
    // For example, an entry listing 100 bytes and a file of 120 fails here as larger, with nothing
    // read.
    if (size != entry.size) {
        return Unexpected{"digest mismatch: " + entry.path + " (" + (size > entry.size ? "larger" : "shorter") +
                          " than its listed " + std::to_string(entry.size) + " bytes)"};
    }
    // watched records a refusal by the sink, so it is reported as a failed copy rather than as a
    // digest mismatch.
    bool sinkFailed = false;
    const ByteSink watched = [&](std::string_view bytes) {
        sinkFailed = !sink(bytes);
        return !sinkFailed;
    };
    std::string error;
    // Without a sink only the digest is computed.
    const auto digest = readExactly(fd, entry.size, sink ? watched : ByteSink(), error);
    if (sinkFailed) return Unexpected{"cannot write the copy of " + entry.path};
    if (!digest) return Unexpected{"digest mismatch: " + entry.path + " (" + error + ")"};
    if (*digest != entry.sha256) return Unexpected{"digest mismatch: " + entry.path};
    return {};
}

Expected<void, std::string> readListedFile(int folder, const ManifestEntry& entry, const ByteSink& sink) {
    std::string error;
    const OwnedFd file = openBeneath(folder, entry.path, error);
    if (!file) return Unexpected{error};
    return readListedBytes(file.get(), entry, sink);
}

}  // namespace zantaro::platform
