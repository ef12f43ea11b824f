#include "server_channel.h"

#include "descriptor_reserve.h"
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

namespace {

bool outOfDescriptors(const boost::system::error_code& error) {
    return error.category() == boost::system::system_category() &&
           (error.value() == EMFILE || error.value() == ENFILE);
}

// Waits a pause at a time until the process has descriptors to spare again;
// false when the listener closed meanwhile.
boost::asio::awaitable<bool> waitForDescriptors(boost::asio::ip::tcp::acceptor& listener) {
    namespace asio = boost::asio;
    listenersStopped();
    do {
        asio::steady_timer pause(listener.get_executor(), kDescriptorPause);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!listener.is_open()) co_return false;
    } while (!listenersMayResume());
    co_return true;
}

}  // namespace

boost::asio::awaitable<boost::system::error_code> acceptEach(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                                                             SocketHandler serve, const char* taskName,
                                                             ConnectionHome home, ConnectionIds ids) {
    namespace asio = boost::asio;
    const auto closed = boost::system::error_code(asio::error::operation_aborted);
    try {
        for (;;) {
            asio::any_io_executor strand =
                home.next ? home.next() : asio::any_io_executor(asio::make_strand(Runtime::instance().executor()));
            // Near the limit, clients wait in the backlog rather than take
            // the descriptors the rest of the process needs: the room is
            // asked for right before each accept, however long the wait
            // for a client was.
            auto [error, socket] = co_await acceptCloseOnExec(*listener, strand, roomForConnections);
            if (error) {
                if (outOfDescriptors(error) && listener->is_open()) {
                    const bool open = co_await waitForDescriptors(*listener);
                    if (!open) co_return closed;
                    continue;
                }
                // Out of buffers for a moment, or a client gone: the clients
                // still waiting are served once there is room again.
                if (passingAcceptError(error) && listener->is_open()) {
                    asio::steady_timer pause(listener->get_executor(), kAcceptPause);
                    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                    continue;
                }
                co_return error;
            }
            // Listeners on other threads may have accepted meanwhile: one
            // connection that takes the process into its reserve is let go
            // again at once.
            if (!keepAcceptedConnection()) {
                boost::system::error_code ignored;
                socket.close(ignored);
                const bool open = co_await waitForDescriptors(*listener);
                if (!open) co_return closed;
                continue;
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
    co_return closed;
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
