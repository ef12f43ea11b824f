/*
 * Reads a file whole through open and read in 16 KiB chunks; a failed open gives empty text.
 */
#include "utils/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zantaro::core {

std::string readProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Interrupted reads retry; end of file or any other error keeps what was read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace zantaro::core
