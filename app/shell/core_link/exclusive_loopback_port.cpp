#include "shell/core_link/exclusive_loopback_port.h"

#include "port_reuse.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zantaro::shell::exclusive_port {

namespace {

void setFlag(int fd, int option, int value) {
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Clears SO_REUSEPORT after a bind or listen that asked for it, so that no
// socket binds or listens beside this one from here on, then looks for one
// that already listens there.
bool seal(int fd) {
    if (const int error = net::sealPortReuse(fd)) {
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

bool bind(int fd, const sockaddr_in& address) {
    const auto bound = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    if (bound()) return true;
    if (errno != EADDRINUSE || address.sin_port == 0) return false;
    // SO_REUSEPORT passes the connections the last listener here left
    // closing (and a socket of this account asking for it, which the seal
    // turns away); nothing of another account.
    setFlag(fd, SO_REUSEPORT, 1);
    return bound() && seal(fd);
}

bool listen(int fd, int backlog) {
    if (::listen(fd, backlog) == 0) return true;
    if (errno != EADDRINUSE) return false;
    // Connections still closing on its port, or a socket of this account
    // bound beside it asking for SO_REUSEPORT: the seal turns one away that
    // listens, and keeps the other from listening later.
    setFlag(fd, SO_REUSEPORT, 1);
    if (::listen(fd, backlog) != 0) {
        const int error = errno;
        setFlag(fd, SO_REUSEPORT, 0);
        errno = error;
        return false;
    }
    return seal(fd);
}

}  // namespace zantaro::shell::exclusive_port
