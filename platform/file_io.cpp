#include "file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zantaro::file_io {

std::string errnoText(std::string_view what) {
    std::string text(what);
    text += ": ";
    text += std::strerror(errno);
    return text;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;  // a write that takes nothing would loop for ever
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace zantaro::file_io
