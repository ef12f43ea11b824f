// A TCP socket as a byte stream: client connections of the local ports and
// direct-path connections to an upstream.
#pragma once

#include "descriptor_reserve.h"
#include "proxy/byte_stream.h"

#include <boost/asio/ip/tcp.hpp>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zantaro::core::proxy {

class TcpStream final : public ByteStream {
public:
    explicit TcpStream(asio::ip::tcp::socket socket);

    asio::awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    asio::awaitable<boost::system::error_code> waitReadable() override;
    asio::awaitable<IoResult> write(asio::const_buffer buffer) override;
    void closeWrite() override;
    void close() override;

    asio::any_io_executor executor() const override;
    void moveTo(const asio::any_io_executor& executor) override;
    void sendingEnded() override;
    // Runs `callback` once, when a relay finds this side has sent its last
    // byte. Set before the relay starts and cleared after it has ended,
    // never while it runs.
    void whenSendingEnds(std::function<void()> callback) { onSendingEnded_ = std::move(callback); }
    std::string localAddress() const override;
    std::string remoteAddress() const override;
    // Where the connection came in (or went out from), as read when it was made.
    const asio::ip::tcp::endpoint& localEndpoint() const { return localEndpoint_; }

    // Bytes a handshake reader took beyond its message: the next reads return
    // them before anything new from the socket.
    void unread(std::string_view bytes);

    // A client connection of a port: its place among the process's open
    // descriptors, where the connection asks for what else it holds.
    void setPlace(std::shared_ptr<ConnectionPlace> place) { place_ = std::move(place); }
    // Whether the connection may hold `what` too (core/descriptor_reserve.h):
    // false when it is another account's and other accounts hold their
    // share. A stream without a place (an upstream connection) may.
    bool mayHold(Holding what) { return !place_ || place_->hold(what, socket_); }

    asio::ip::tcp::socket& socket() { return socket_; }
    // Bytes put back with `unread` that no read has taken yet.
    bool hasUnread() const { return unreadOffset_ < unread_.size(); }
    bool isClosed() const { return closed_.load(std::memory_order_relaxed); }

private:
    asio::ip::tcp::socket socket_;
    // Reads and writes in a row that finished at once, without a round
    // through the executor; after a few the next one takes that round, so a
    // busy connection lets others on its strand have a turn.
    int readsAtOnce_ = 0;
    int writesAtOnce_ = 0;
    std::string unread_;
    std::size_t unreadOffset_ = 0;
    std::atomic<bool> closed_{false};
    // Where closes run: the socket's strand, or the relay's once it moved there.
    mutable std::mutex homeMutex_;
    asio::any_io_executor home_;
    asio::ip::tcp::endpoint localEndpoint_;
    std::string localAddress_;
    std::string remoteAddress_;
    std::function<void()> onSendingEnded_;
    std::shared_ptr<ConnectionPlace> place_;
};

// Closes a client connection when a request step ends, whatever the outcome.
struct CloseAtEnd {
    std::shared_ptr<TcpStream> conn;
    ~CloseAtEnd() { conn->close(); }
};

// Hands an open socket (or listener) to the io_context of `executor`, which
// watches its readiness from then on. When it cannot move, the error says
// why, and the socket may be closed.
template <typename Socket>
boost::system::error_code moveSocket(Socket& socket, const asio::any_io_executor& executor) {
    boost::system::error_code error;
    const auto protocol = socket.local_endpoint(error).protocol();
    if (error) return error;
    const auto handle = socket.release(error);
    if (error) return error;
    Socket moved(executor);
    moved.assign(protocol, handle, error);
    // Asio keeps its own note of the mode the constructor chose; the new
    // object must know it too, or a read that would wait blocks the thread.
    if (!error) moved.non_blocking(true, error);
    if (error) {
        ::close(handle);
        return error;
    }
    socket = std::move(moved);
    return error;
}

// "ip:port", IPv6 in brackets.
std::string endpointText(const asio::ip::tcp::endpoint& endpoint);

}  // namespace zantaro::core::proxy
