// The nearest folder at or above a path that others than its owner may
// write (a temporary folder's parent, typically), or "" when none is.
#pragma once

#include <filesystem>

#include <sys/stat.h>

namespace zantaro::test {

inline std::filesystem::path nearestFolderOthersMayWrite(std::filesystem::path folder) {
    for (;;) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH))) return folder;
        if (folder == folder.root_path()) return {};
        folder = folder.parent_path();
    }
}

}  // namespace zantaro::test
