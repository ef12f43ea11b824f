/*
 * Accepts one connection with accept4 and SOCK_CLOEXEC straight on the listener's descriptor.
 * Interrupted calls and connections aborted before acceptance are retried. The protocol is taken
 * from the peer address family.
 */
#include "utils/close_on_exec.h"

#include <cerrno>

namespace zantaro::core {

using tcp = boost::asio::ip::tcp;

std::pair<boost::system::error_code, AcceptedDescriptor> acceptCloseOnExec(tcp::acceptor& listener) {
    for (;;) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd >= 0) return {{}, {fd, from.ss_family == AF_INET6 ? tcp::v6() : tcp::v4()}};
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {boost::asio::error::would_block, {}};
        return {{errno, boost::system::system_category()}, {}};
    }
}

}  // namespace zantaro::core
