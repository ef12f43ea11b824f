// Reading a file that a signed manifest lists, the way root must read a
// folder its user still controls: no link is followed at any step, a FIFO or
// device never blocks the reader, and no more bytes than the manifest lists
// are ever read, however large the file has grown meanwhile.
#pragma once

#include "manifest_entry.h"
#include "zantaro/expected.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::platform {

// A descriptor that closes itself.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The folder itself, never through a link.
OwnedFd openFolder(const std::string& path, std::string& error);

// The regular file at `relative` ('/'-separated, as a manifest names it)
// beneath the open folder: every folder on the way and the file are opened
// without following a link, the file without waiting for a writer (a FIFO
// opens at once and is then refused), and anything but a regular file is
// refused.
OwnedFd openBeneath(int folder, std::string_view relative, std::string& error);

// Takes each piece of the bytes read; false stops the read as a failure.
using ByteSink = std::function<bool(std::string_view bytes)>;

// Reads exactly `size` bytes from `fd`, hands them to `sink` (when it is
// set) and returns their SHA-256. A file that ends early, or that still has
// a byte after `size`, is refused: the read stops there.
std::optional<std::string> readExactly(int fd, uint64_t size, const ByteSink& sink, std::string& error);

// The open regular file read as above and compared with the entry's listed
// size and digest; `sink` sees the bytes as they pass.
Expected<void, std::string> readListedBytes(int fd, const ManifestEntry& entry, const ByteSink& sink = {});

// The listed file opened under the open folder (openBeneath), then read by
// readListedBytes.
Expected<void, std::string> readListedFile(int folder, const ManifestEntry& entry, const ByteSink& sink = {});

}  // namespace zantaro::platform
