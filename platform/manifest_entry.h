// One file as a signed manifest lists it, for those who read listed files
// without the manifest (listed_file.h).
#pragma once

#include <cstdint>
#include <string>

namespace zantaro::platform {

struct ManifestEntry {
    std::string path;    // relative, '/'-separated, no "." or ".." parts
    std::string sha256;  // 64 lowercase hexadecimal digits
    unsigned mode = 0;   // permission bits; never setuid, setgid, group or world write
    uint64_t size = 0;   // bytes; nothing past them is ever read
    bool operator==(const ManifestEntry&) const = default;
};

}  // namespace zantaro::platform
