#include "server_channel.h"

#include "runtime.h"
#include "utils/close_on_exec.h"
#include "utils/logger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <exception>

namespace zantaro::core {

bool passingAcceptError(const boost::system::error_code& error) {
    if (error.category() != boost::system::system_category()) return false;
    switch (error.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
            return true;
        default:
            return false;
    }
}

boost::asio::awaitable<boost::system::error_code> acceptEach(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                                                             SocketHandler serve, const char* taskName,
                                                             ConnectionHome home, ConnectionIds ids) {
    namespace asio = boost::asio;
    try {
        for (;;) {
            asio::any_io_executor strand =
                home.next ? home.next() : asio::any_io_executor(asio::make_strand(Runtime::instance().executor()));
            auto [error, socket] = co_await acceptCloseOnExec(*listener, strand);
            if (error) {
                // Out of descriptors for a moment: the clients still waiting
                // are served once there is room again.
                if (passingAcceptError(error) && listener->is_open()) {
                    asio::steady_timer pause(listener->get_executor(), kAcceptPause);
                    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                    continue;
                }
                co_return error;
            }
            if (home.settle) {
                auto settled = home.settle(strand);
                if (settled != strand) {
                    // A socket that could not move is let go, which closes
                    // it: its client sees the end, and the port goes on.
                    if (proxy::moveSocket(socket, settled)) continue;
                    strand = std::move(settled);
                }
            }
            const ConnectionId connection = ids == ConnectionIds::OneEach ? ConnectionId::next() : ConnectionId{};
            spawnTask(strand, taskName, serve(std::move(socket), connection), connection);
        }
    } catch (const std::exception& e) {
        log::brokenLine({}, std::string("ListenTCP crashed , err : ") + e.what() + " , ", "trace:");
    }
    co_return boost::system::error_code(boost::asio::error::operation_aborted);
}

boost::asio::awaitable<boost::system::error_code> ServerChannel::ListenTCP(Handler handler) {
    auto serve = [handler = std::move(handler)](boost::asio::ip::tcp::socket socket, ConnectionId connection) {
        auto conn = std::make_shared<proxy::TcpStream>(std::move(socket));
        conn->setConnection(connection);
        return handler(std::move(conn));
    };
    auto accepting = acceptEach(listener_, std::move(serve), "connection handler", home_, ConnectionIds::OneEach);
    const auto error = co_await std::move(accepting);
    if (onError_) onError_(error);
    co_return error;
}

}  // namespace zantaro::core
