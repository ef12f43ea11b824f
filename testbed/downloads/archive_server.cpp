/*
 * Runs a minimal hand-written HTTP server for the update archives, whose replies misbehave on
 * request. start spawns acceptLoop with a shared_ptr to the server captured, and each accepted
 * socket gets its own serve coroutine. serve reads only the request head, counts it in requests_,
 * maps the target through route to a way and an archive name, and then writes the reply that way
 * calls for. archive builds each body once and shares it between connections and tests through a
 * process-wide cache guarded by a mutex.
 */
#include "testbed/downloads/archive_server.h"

#include "testbed/destinations/gentle_close.h"
#include "testbed/downloads/update_archives.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <istream>
#include <map>
#include <mutex>

namespace zantaro::testbed {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The streambuf's maximum size. A head longer than 8 KiB makes async_read_until fail, and the
// connection is dropped without a reply.
constexpr size_t MaxHead = 8 * 1024;
constexpr size_t SlowChunk = 32 * 1024;
constexpr auto SlowPause = std::chrono::milliseconds(50);
// Lets the bytes already sent reach the client before the reset drops them.
constexpr auto PauseBeforeReset = std::chrono::milliseconds(300);

// The parsed target. An empty archive means 404, whatever the way holds.
struct Route {
    std::string way;      // "", "nolength", "slow", "stall", "reset", "refuse"
    std::string archive;  // a name of archives::names(), or "" when none matches
};

// "/updates/valid.zip" gives way "" and archive "valid", and "/updates/slow/valid.zip" gives way
// "slow". A first segment outside Ways yields an empty Route. Only the first '/' splits, so
// "/updates/slow/a/b.zip" looks up "a/b", which names() does not hold.
Route route(const std::string& target) {
    static constexpr std::string_view Prefix = "/updates/";
    static constexpr std::string_view Suffix = ".zip";
    std::string_view path(target);
    // The length check keeps the inner substr from underflowing when "/updates/" is followed by
    // fewer than four characters.
    if (path.substr(0, Prefix.size()) != Prefix || path.size() < Prefix.size() + Suffix.size() ||
        path.substr(path.size() - Suffix.size()) != Suffix) {
        return {};
    }
    path = path.substr(Prefix.size(), path.size() - Prefix.size() - Suffix.size());
    Route result;
    if (size_t slash = path.find('/'); slash != std::string_view::npos) {
        result.way = std::string(path.substr(0, slash));
        path = path.substr(slash + 1);
        static constexpr std::string_view Ways[] = {"nolength", "slow", "stall", "reset", "refuse"};
        if (std::find(std::begin(Ways), std::end(Ways), result.way) == std::end(Ways)) return {};
    }
    auto known = archives::names();
    if (std::find(known.begin(), known.end(), path) != known.end()) result.archive = std::string(path);
    return result;
}

// A linger of zero seconds makes close discard unsent data and send a TCP reset instead of a FIN.
void resetConnection(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

// The wait's outcome is ignored through Tuple, so a cancelled timer just ends the pause early.
asio::awaitable<void> pause(tcp::socket& socket, std::chrono::milliseconds duration) {
    asio::steady_timer timer(socket.get_executor(), duration);
    co_await timer.async_wait(Tuple);
}

}  // namespace

ArchiveServer::ArchiveServer(asio::any_io_executor executor, const tcp::endpoint& endpoint)
    : acceptor_(executor, endpoint), port_(acceptor_.local_endpoint().port()) {}

void ArchiveServer::start() {
    // The lambda's copy of self keeps the server alive until acceptLoop returns.
    asio::co_spawn(acceptor_.get_executor(), [self = shared_from_this()] { return self->acceptLoop(); },
                   asio::detached);
}

// Closing the acceptor makes the pending async_accept fail, and acceptLoop then finds it closed
// and returns.
void ArchiveServer::release() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

std::shared_ptr<const std::string> ArchiveServer::archive(const std::string& name) {
    // The archives never change: built once per process, so a test's timing
    // does not include building them.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::string>> built;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty slot the first time a name is seen. A name byName does not know
    // is therefore cached too, as a pointer to an empty string.
    auto& slot = built[name];
    if (!slot) {
        // The "valid" archive served here carries a payload of 2 << 20 = 2,097,152 bytes instead
        // of byName's default size.
        slot = std::make_shared<const std::string>(name == "valid" ? archives::build(archives::validBundle(2 << 20))
                                                                   : archives::byName(name, SizeCap, EntryCap));
    }
    return slot;
}

asio::awaitable<void> ArchiveServer::acceptLoop() {
    for (;;) {
        // Errors other than a closed acceptor are retried. After release closes the acceptor, the
        // loop ends.
        auto [error, socket] = co_await acceptor_.async_accept(Tuple);
        if (error) {
            if (!acceptor_.is_open()) co_return;
            continue;
        }
        asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> ArchiveServer::serve(tcp::socket socket) {
    asio::streambuf head(MaxHead);
    // Reads until the blank line that ends the head. Any body the request carries is never read.
    auto [readError, count] = co_await asio::async_read_until(socket, head, "\r\n\r\n", Tuple);
    if (readError) co_return;
    ++requests_;
    std::istream lines(&head);
    std::string method, target;
    // Extraction takes the first two whitespace-separated words of the request line, for example
    // "GET" and "/updates/slow/valid.zip". Any other method is routed as unknown.
    lines >> method >> target;
    Route found = method == "GET" ? route(target) : Route{};

    if (found.archive.empty()) {
        static const std::string NotFound =
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
            "not found\n";
        // A write failure changes nothing here, since the coroutine returns either way and the
        // socket closes with it.
        co_await asio::async_write(socket, asio::buffer(NotFound), Tuple);
        co_return;
    }
    if (found.way == "refuse") {
        // This is checked after the 404 case, so a refusal needs a known archive. Nothing of the
        // reply is written.
        resetConnection(socket);
        co_return;
    }

    auto body = archive(found.archive);
    std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n";
    // Without Content-Length and with Connection: close, the client can only find the end of the
    // body from the close.
    if (found.way != "nolength") header += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    header += "\r\n";
    auto [headError, headBytes] = co_await asio::async_write(socket, asio::buffer(header), Tuple);
    if (headError) co_return;

    if (found.way == "stall" || found.way == "reset") {
        // Sends half of the body, rounded down, after a header that announced the whole length.
        co_await asio::async_write(socket, asio::buffer(body->data(), body->size() / 2), Tuple);
        if (found.way == "reset") {
            co_await pause(socket, PauseBeforeReset);
            resetConnection(socket);
            co_return;
        }
        // Silent until the client gives up (or the testbed stops).
        char sink[256];
        // Reading away whatever the client sends keeps the coroutine waiting until the peer closes
        // or the socket fails. Nothing more is ever written.
        for (;;) {
            auto [error, n] = co_await socket.async_read_some(asio::buffer(sink), Tuple);
            if (error) co_return;
        }
    }
    if (found.way == "slow") {
        // The served "valid" archive is over 2 MiB, so it goes out in at least 64 chunks of 32
        // KiB, with at least 3.2 seconds of pauses between them.
        for (size_t offset = 0; offset < body->size(); offset += SlowChunk) {
            size_t size = std::min(SlowChunk, body->size() - offset);
            auto [error, n] = co_await asio::async_write(socket, asio::buffer(body->data() + offset, size), Tuple);
            if (error) co_return;
            co_await pause(socket, SlowPause);
        }
    } else {
        co_await asio::async_write(socket, asio::buffer(*body), Tuple);
    }
    // Reached after a full body by the plain, nolength and slow ways. Stall, reset and refuse have
    // already returned.
    co_await closeGently(socket);
}

}  // namespace zantaro::testbed
