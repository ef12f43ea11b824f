// The core's accept loop: each accepted connection gets a strand and a task
// of its own that runs the handler, so clients are served side by side. The
// forwarded ports and the local API both accept through it.
#pragma once

#include "descriptor_reserve.h"
#include "proxy/tcp_stream.h"
#include "utils/connection_id.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace zantaro::core {

// Accept errors that pass: the system out of descriptors or buffers for a
// moment, or a client gone before the accept. An accept loop that meets one
// pauses and goes on (out of descriptors, until a connection ends:
// core/descriptor_reserve.h); giving up would leave its port deaf.
bool passingAcceptError(const boost::system::error_code& error);
inline constexpr std::chrono::milliseconds kAcceptPause{50};

// Where accepted connections live. `next` gives the executor the next
// connection's socket and task are bound to, asked before its accept. Once the
// connection is there, `settle` (when set) may name another executor for it,
// on another loop than the one it came in on: the socket moves there before
// its task starts.
struct ConnectionHome {
    std::function<boost::asio::any_io_executor()> next;
    std::function<boost::asio::any_io_executor(const boost::asio::any_io_executor& accepted)> settle;
};

// Whether each accepted connection gets an id of its own for its log lines
// (a forwarded port's clients) or none (the local API's).
enum class ConnectionIds { None, OneEach };

// Accepts until the listener is closed or fails for good, and answers with
// that error. Each socket is handed to `serve` with its id and its place
// among the open descriptors on the executor `home` gives (a strand of the
// core's shared loop when it gives none), in a task named `taskName` (a
// literal) whose crash line carries that id. Near the process's limit of
// open descriptors it accepts nothing until some close, and another
// account's connection past their share is closed as it is accepted
// (core/descriptor_reserve.h). After a run of accepts it lets the rest of
// its loop run.
using SocketHandler = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket, ConnectionId,
                                                                 std::shared_ptr<ConnectionPlace>)>;
boost::asio::awaitable<boost::system::error_code> acceptEach(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                                                             SocketHandler serve, const char* taskName,
                                                             ConnectionHome home = {},
                                                             ConnectionIds ids = ConnectionIds::None);

class ServerChannel {
public:
    using Handler = std::function<boost::asio::awaitable<void>(std::shared_ptr<proxy::TcpStream>)>;
    using ErrorHandler = std::function<void(boost::system::error_code)>;

    ServerChannel(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener, ErrorHandler onError,
                  ConnectionHome home = {})
        : listener_(std::move(listener)), onError_(std::move(onError)), home_(std::move(home)) {}

    // Accepts until the listener is closed. Errors that pass (the system out of
    // descriptors or buffers for a moment, a client gone before the accept)
    // pause the loop briefly instead of ending it. Each connection comes to
    // `handler` with an id of its own (ConnectionId) for its log lines, and
    // with its place, where it asks for what else it holds.
    boost::asio::awaitable<boost::system::error_code> ListenTCP(Handler handler);

private:
    std::shared_ptr<boost::asio::ip::tcp::acceptor> listener_;
    ErrorHandler onError_;
    ConnectionHome home_;
};

}  // namespace zantaro::core
