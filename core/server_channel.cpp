#include "server_channel.h"

#include "descriptor_reserve.h"
#include "proxy/refused_clients.h"
#include "runtime.h"
#include "utils/close_on_exec.h"
#include "utils/logger.h"
#include "utils/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <exception>

#include <sys/socket.h>
#include <unistd.h>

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

// Accepts in a row before the listener lets the rest of its loop run: a
// crowd that keeps its backlog full holds neither the other listeners nor
// the connections that live on the same loop.
constexpr unsigned kAcceptsInARow = 16;

}  // namespace

boost::asio::awaitable<boost::system::error_code> acceptEach(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                                                             SocketHandler serve, const char* taskName,
                                                             ConnectionHome home, ConnectionIds ids) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    const auto closed = boost::system::error_code(asio::error::operation_aborted);
    try {
        // The loop waits for readiness; the accept itself must never block it.
        if (boost::system::error_code error; !listener->non_blocking()) {
            listener->non_blocking(true, error);
            if (error) co_return error;
        }
        unsigned inARow = 0;
        for (;;) {
            // Near the limit, clients wait in the backlog rather than take
            // the descriptors the rest of the process needs: the place is
            // taken right before each accept, however long the wait for a
            // client was.
            auto place = ConnectionPlace::take();
            if (!place) {
                if (!co_await waitForRoom(*listener)) co_return closed;
                continue;
            }
            auto [error, accepted] = acceptCloseOnExec(*listener);
            if (error == asio::error::would_block) {
                place.reset();
                inARow = 0;
                auto [waited] = co_await listener->async_wait(tcp::acceptor::wait_read, useTuple);
                if (waited) co_return listener->is_open() ? waited : closed;
                continue;
            }
            if (error) {
                place.reset();
                // Out of buffers or descriptors for a moment (the system's
                // own limits, met before the reserve's), or a client gone:
                // the clients still waiting are served once there is room
                // again.
                if (passingAcceptError(error) && listener->is_open()) {
                    asio::steady_timer pause(listener->get_executor(), kAcceptPause);
                    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                    continue;
                }
                co_return error;
            }
            // Left closing on the port once it ends, the connection must not
            // keep the core from binding the port again (bindExclusive asks
            // for the same); the listener does not ask for it, so no program
            // joins it.
            const int reusePort = 1;
            ::setsockopt(accepted.fd, SOL_SOCKET, SO_REUSEPORT, &reusePort, sizeof reusePort);
            asio::any_io_executor strand =
                home.next ? home.next() : asio::any_io_executor(asio::make_strand(Runtime::instance().executor()));
            tcp::socket socket(strand);
            socket.assign(accepted.protocol, accepted.fd, error);
            if (error) {
                ::close(accepted.fd);
                continue;
            }
            if (const auto refusal = place->admit(socket)) {
                proxy::logRefusedClient({}, *refusal);
                continue;  // the socket closes as it goes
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
            // The place is the task's until it ends, whatever its handler did
            // with the socket, and the handler's to hand on with it.
            auto held = std::make_shared<ConnectionPlace>(std::move(*place));
            asio::co_spawn(strand, serve(std::move(socket), connection, held),
                           [taskName, connection, held](std::exception_ptr fault) {
                               if (fault) logCrashedTask(taskName, connection, fault);
                           });
            if (++inARow == kAcceptsInARow) {
                inARow = 0;
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
        }
    } catch (const std::exception& e) {
        log::brokenLine({}, std::string("ListenTCP crashed , err : ") + e.what() + " , ", "trace:");
    }
    co_return closed;
}

boost::asio::awaitable<boost::system::error_code> ServerChannel::ListenTCP(Handler handler) {
    auto serve = [handler = std::move(handler)](boost::asio::ip::tcp::socket socket, ConnectionId connection,
                                                std::shared_ptr<ConnectionPlace> place) {
        auto conn = std::make_shared<proxy::TcpStream>(std::move(socket));
        conn->setConnection(connection);
        conn->setPlace(std::move(place));
        return handler(std::move(conn));
    };
    auto accepting = acceptEach(listener_, std::move(serve), "connection handler", home_, ConnectionIds::OneEach);
    const auto error = co_await std::move(accepting);
    if (onError_) onError_(error);
    co_return error;
}

}  // namespace zantaro::core
