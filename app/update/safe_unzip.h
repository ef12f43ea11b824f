// Unpacks an update archive into a new folder, refusing anything that could
// write outside it or fill the disk: unsafe names (see archive_entry_path.h),
// links and other special files, duplicate names, and archives past a size or
// entry cap. Unpacked files and folders lose setuid, setgid, sticky and
// group/world write. On any failure the folder is removed again. Blocking:
// run it off the interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zantaro::update {

struct UnzipLimits {
    uint64_t maxTotalBytes = 256ULL * 1024 * 1024;  // uncompressed, all entries together
    uint64_t maxEntries = 10000;
};

// `target` must not exist yet; it is made with mode 0700. Returns "" on
// success, else what went wrong (and `target` is gone).
std::string unzipArchive(const std::filesystem::path& archive, const std::filesystem::path& target,
                         const UnzipLimits& limits = {});

// The first folder (by name) directly inside `folder` whose name ends in
// ".app"; empty when there is none.
std::filesystem::path firstAppBundle(const std::filesystem::path& folder);

// The mode an unpacked file or folder keeps of the one its entry asked for.
uint32_t cleanMode(uint32_t requested, bool directory);

}  // namespace zantaro::update
