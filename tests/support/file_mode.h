// The permission bits of a file or folder, for tests of private files.
#pragma once

#include <filesystem>

#include <sys/stat.h>

namespace zantaro::test {

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace zantaro::test
