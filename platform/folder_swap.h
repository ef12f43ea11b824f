// Replacing an installed folder as one step: the new folder is copied into
// a staging folder beside the installed one (on the same file system), made
// ours with safe modes, and exchanged with the installed folder by one
// rename, so every reader sees the old folder or the new one, never a mix.
#pragma once

#include "outcome.h"

#include <filesystem>
#include <functional>

namespace zantaro::platform {

// A fresh, empty staging folder (0700) beside `installed`, named after it.
std::filesystem::path makeStagingFolder(const std::filesystem::path& installed, std::string& error);

// Copies `source` into the empty folder `staging` without following any
// link: a link or special file anywhere refuses the copy. Every copy is
// owned by this process's user (root, for the updater) and keeps only the
// safe bits of its mode: no setuid, setgid, group or world write.
Outcome copyFolderForInstall(const std::filesystem::path& source, const std::filesystem::path& staging);

// The rename the swap goes through: renameat2's arguments; returns 0 or an
// errno value. Tests put a failing one in its place.
using RenameCall = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags)>;
int systemRename(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags);

// Puts `staging` at `installed` and the old folder at `staging`, by one
// exchanging rename where the file system has it, else by a pair of renames
// that puts the old folder back when the second fails. On failure the
// installed folder is the old one.
Outcome swapFolders(const std::filesystem::path& staging, const std::filesystem::path& installed,
                    const RenameCall& rename = systemRename);

}  // namespace zantaro::platform
