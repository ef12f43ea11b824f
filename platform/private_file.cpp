/*
 * Writes a file so a reader sees only the old or the new content, by filling a private temporary
 * beside it, flushing it and renaming it over the target, and reads a whole file into one string.
 */
#include "private_file.h"

#include "app_folders.h"
#include "file_io.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {

bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path() && !std::filesystem::is_directory(path.parent_path())) {
        if (!ensurePrivateFolder(path.parent_path())) return false;
    }
    // mkostemp replaces the six X's in place with a unique suffix, and the temporary stays in the
    // target's folder so rename works within one filesystem.
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && file_io::writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after a failed write, and its own failure also fails the write.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    // On any failure the temporary is removed and the target keeps its old content.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    // A folder opens as a stream whose first read throws.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

}  // namespace zantaro::platform
