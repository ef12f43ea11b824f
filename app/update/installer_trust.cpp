/*
 * Walks from the installer up to the filesystem root and checks each item with lstat, so a link is
 * reported as a link instead of its target being judged. The first fault stops the walk.
 */
#include "update/installer_trust.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace zantaro::update {
namespace {

namespace fs = std::filesystem;

// What is wrong with one item of the chain, or nothing.
std::string problemOf(const fs::path& path, bool folder) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path.string() + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return path.string() + " is a link";
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return path.string() + (folder ? " is not a folder" : " is not a regular file");
    if (info.st_uid != 0) return path.string() + " is owned by uid " + std::to_string(info.st_uid) + ", not root";
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return path.string() + " is writable by others than root";
    return {};
}

}  // namespace

std::string installerTrustProblem(const fs::path& installer) {
    // Requiring the lexically normal form rules out . and .. parts and doubled slashes, e.g.
    // /usr/libexec/../x is refused, so parent_path walks the folders the name really passes
    // through.
    if (!installer.is_absolute() || installer.lexically_normal() != installer)
        return installer.string() + " is not a plain absolute path";
    if (auto problem = problemOf(installer, false); !problem.empty()) return problem;
    for (fs::path folder = installer.parent_path();; folder = folder.parent_path()) {
        if (auto problem = problemOf(folder, true); !problem.empty()) return problem;
        // The loop stops at the root, e.g. /usr/libexec/x checks /usr/libexec, then /usr, then /.
        if (folder == folder.root_path()) return {};
    }
}

}  // namespace zantaro::update
