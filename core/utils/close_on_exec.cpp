#include "utils/close_on_exec.h"

#include "utils/use_tuple.h"

#include <cerrno>

namespace zantaro::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<std::pair<boost::system::error_code, tcp::socket>> acceptCloseOnExec(tcp::acceptor& listener,
                                                                                     asio::any_io_executor executor,
                                                                                     bool (*mayAccept)()) {
    tcp::socket peer(std::move(executor));
    boost::system::error_code error;
    // The loop waits for readiness; the accept itself must never block it.
    if (!listener.non_blocking()) listener.non_blocking(true, error);
    while (!error) {
        if (mayAccept && !mayAccept()) {
            error.assign(EMFILE, boost::system::system_category());
            break;
        }
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            peer.assign(from.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, error);
            if (error) ::close(fd);
            break;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error.assign(errno, boost::system::system_category());
            break;
        }
        auto [waited] = co_await listener.async_wait(tcp::acceptor::wait_read, useTuple);
        error = waited;
    }
    co_return std::pair{error, std::move(peer)};
}

}  // namespace zantaro::core
