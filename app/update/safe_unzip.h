// Unpacks an update archive into a new folder, refusing anything that could
// write outside it or fill the disk: unsafe names (see archive_entry_path.h),
// links and other special files, duplicate names, and archives past a size or
// entry cap. Unpacked files and folders lose setuid, setgid, sticky and
// group/world write. On any failure the folder is removed again. Blocking:
// run it off the interface thread.
#pragma once

#include "update/archive_plan.h"

#include <filesystem>
#include <string>

namespace zantaro::update {

// `target` must not exist yet; it is made with mode 0700. Returns "" on
// success, else what went wrong (and `target` is gone).
std::string unzipArchive(const std::filesystem::path& archive, const std::filesystem::path& target,
                         const UnzipLimits& limits = {});

// The first folder (by name) directly inside `folder` whose name ends in
// ".app"; empty when there is none.
std::filesystem::path firstAppBundle(const std::filesystem::path& folder);

}  // namespace zantaro::update
