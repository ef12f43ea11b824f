// What an update archive will unpack to, read from its central directory
// before anything is written: each entry's cleaned path, kind and mode, with
// unsafe names (see archive_entry_path.h), links and other special files,
// duplicate names, and archives past a size or entry cap refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace zantaro::update {

struct UnzipLimits {
    uint64_t maxTotalBytes = 256ULL * 1024 * 1024;  // uncompressed, all entries together
    uint64_t maxEntries = 10000;
};

struct PlannedEntry {
    uint64_t index = 0;  // in the archive
    std::string path;    // relative, cleaned
    bool directory = false;
    uint32_t mode = 0;   // as cleanMode leaves it
};

// The entries in archive order, or nothing with `error` naming the refusal.
// The sizes are the ones the archive states; the unpacker counts the bytes
// that come out as well.
std::optional<std::vector<PlannedEntry>> planArchive(zip* archive, const UnzipLimits& limits, std::string& error);

// The same for an archive held in memory; a file that is no ZIP archive is
// refused as such.
std::optional<std::vector<PlannedEntry>> planArchiveBytes(std::string_view bytes, const UnzipLimits& limits,
                                                          std::string& error);

// The mode an unpacked file or folder keeps of the one its entry asked for.
uint32_t cleanMode(uint32_t requested, bool directory);

}  // namespace zantaro::update
