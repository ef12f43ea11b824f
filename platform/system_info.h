// What the device information says about the running system: the
// distribution and its version from os-release, the kernel and the machine
// from uname. Each fact is empty when the system does not tell it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::platform {

struct SystemInfo {
    std::string distribution;  // NAME, as "Debian GNU/Linux"
    std::string version;       // VERSION_ID, as "12"
    std::string vendor;        // VENDOR_NAME, which few distributions set
    std::string kernel;        // the kernel's name and release, as "Linux 6.1.0-18-amd64"
    std::string machine;       // the hardware name, as "x86_64"
};

// The assignments of an os-release file: KEY=value lines, values bare or in
// single or double quotes (with backslash escapes inside double quotes);
// comments, blank lines and malformed lines are skipped.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

// The facts of this system: the first of `osReleaseFiles` that can be read
// (/etc/os-release, then /usr/lib/os-release, as os-release(5) says), and uname.
SystemInfo systemInfo(const std::vector<std::filesystem::path>& osReleaseFiles = {"/etc/os-release",
                                                                                  "/usr/lib/os-release"});

}  // namespace zantaro::platform
