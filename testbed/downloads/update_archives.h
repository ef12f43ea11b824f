// The update archives the testbed offers: a good one, and the hostile ones a
// careless unpacker would let write outside its folder or fill the disk.
// Built with libzip so that every name and mode goes in exactly as written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::testbed::archives {

struct Entry {
    enum class Kind { File, Directory, Symlink };
    std::string name;     // stored as is: no cleaning of "..", "/" or "\\"
    std::string content;  // a link's target for Symlink
    uint32_t mode = 0644;
    Kind kind = Kind::File;
    uint64_t zeroBytes = 0;  // in place of `content`: that many zero bytes, never held in memory
};

// The bytes of a ZIP archive holding `entries` in order (deflated).
std::string build(const std::vector<Entry>& entries);

// The application folder every good archive holds at its top level.
inline constexpr const char* BundleName = "Zantaro.app";

// A bundle: an executable (mode 04775, to show that unpacking clears setuid
// and group write), a library file (0666), a data file of `payloadBytes`
// bytes that do not compress, and a nested folder.
std::vector<Entry> validBundle(size_t payloadBytes = 64 * 1024);

// Archives named as the testbed serves them under /updates/<name>.zip.
// "valid" and each hostile kind: "absolute", "dotdot", "backslash",
// "symlink", "symlink-escape", "oversize", "too-many", "no-bundle",
// "not-a-zip", and the signed ones of signed_archives.h. `sizeCap` and
// `entryCap` are the unpacker's limits the oversize and too-many archives
// must pass.
std::vector<std::string> names();
// Empty for an unknown name.
std::string byName(std::string_view name, uint64_t sizeCap, uint64_t entryCap);

}  // namespace zantaro::testbed::archives
