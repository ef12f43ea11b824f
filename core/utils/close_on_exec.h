// Every socket the core opens is close-on-exec from the moment it exists, so
// the programs the process starts (the browser for sign-in and links, the
// updater's installer, a relaunch) take none along. A program holding one
// would keep a forwarded port bound, or a connection open, after the core
// let it go. Asio's own open and accept make inheritable descriptors, and a
// flag set afterwards leaves a moment in which another thread's fork and exec
// takes the socket along; hence these.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zantaro::core {

// socket(2) with close-on-exec; -1 and errno on failure.
inline int closeOnExecSocket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

// In place of `socket.open(protocol)`, for sockets, UDP sockets and listeners.
template <typename Socket>
boost::system::error_code openCloseOnExec(Socket& socket, const typename Socket::protocol_type& protocol) {
    const int fd = closeOnExecSocket(protocol.family(), protocol.type(), protocol.protocol());
    if (fd < 0) return {errno, boost::system::system_category()};
    boost::system::error_code error;
    socket.assign(protocol, fd, error);
    if (error) ::close(fd);
    return error;
}

// accept4(2) with close-on-exec, in place of `listener.accept()`, on a
// listener made non-blocking: the next connection's descriptor and its
// protocol; would_block when no client waits, or why there is none.
// Connections given up by their clients before the accept are passed over,
// as Asio does.
struct AcceptedDescriptor {
    int fd = -1;
    boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v4();
};
std::pair<boost::system::error_code, AcceptedDescriptor> acceptCloseOnExec(boost::asio::ip::tcp::acceptor& listener);

}  // namespace zantaro::core
