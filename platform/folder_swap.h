// Replacing an installed folder as one step: the files a signed manifest
// lists are copied into a staging folder beside the installed one (on the
// same file system), made ours with their listed modes, and the staging
// folder is exchanged with the installed folder by one rename, so every
// reader sees the old folder or the new one, never a mix.
#pragma once

#include "signed_manifest.h"
#include "zantaro/expected.h"

#include <filesystem>
#include <functional>

namespace zantaro::platform {

// A fresh, empty staging folder (0700) beside `installed`, named after it.
std::filesystem::path makeStagingFolder(const std::filesystem::path& installed, std::string& error);

struct CopyOutcome {
    Expected<void, std::string> outcome;
    // The source broke its manifest (a file changed, grew, or is no longer a
    // regular file); otherwise, on failure, writing the copy failed.
    bool sourceRefused = false;
    explicit operator bool() const { return outcome.has_value(); }
};

// Copies the files `manifest` lists, and nothing else, from `source` into
// the empty folder `staging`, then writes the manifest's signed bytes and
// signature beside them. Each file is read as readListedFile (listed_file.h)
// reads it: no link is followed, a FIFO or device is refused at once, and no
// more than the listed size is ever read or written, so a file that grows
// meanwhile cannot fill the disk. The digest is taken of the bytes as they
// are copied. Every copy is owned by this process's user (root, for the
// updater) and takes its listed mode; folders are 0755.
CopyOutcome copyListedFiles(const std::filesystem::path& source, const SignedManifest& manifest,
                            const std::filesystem::path& staging);

// The rename the swap goes through: renameat2's arguments; returns 0 or an
// errno value. Tests put a failing one in its place.
using RenameCall = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags)>;
int systemRename(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags);

// Puts `staging` at `installed` and the old folder at `staging`, by one
// exchanging rename where the file system has it, else by a pair of renames
// that puts the old folder back when the second fails. On failure the
// installed folder is the old one.
Expected<void, std::string> swapFolders(const std::filesystem::path& staging, const std::filesystem::path& installed,
                                        const RenameCall& rename = systemRename);

}  // namespace zantaro::platform
