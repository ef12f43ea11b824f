// Plain HTTP on loopback serving the update archives, in the ways a real
// download can go wrong. GET /updates/[<way>/]<archive>.zip, where <archive>
// is one of archives::names() and <way> is
//   (none)    the whole archive with its Content-Length
//   nolength  no Content-Length: the body ends when the connection closes
//   slow      32 KiB every 50 ms, with its length (to watch the progress)
//   stall     the length and half of the body, then silence
//   reset     the length and half of the body, then a TCP reset
//   refuse    a TCP reset as soon as the request is read, before any reply
// Anything else gets 404.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zantaro::testbed {

class ArchiveServer : public std::enable_shared_from_this<ArchiveServer> {
public:
    // The unpacking limits that the "oversize" and "too-many" archives
    // exceed by one (the application's defaults).
    static constexpr uint64_t SizeCap = 256ULL * 1024 * 1024;
    static constexpr uint64_t EntryCap = 10000;

    ArchiveServer(boost::asio::any_io_executor executor, const boost::asio::ip::tcp::endpoint& endpoint);

    uint16_t port() const { return port_; }
    void start();
    // Closes the listener; connections end with the loop.
    void release();
    // Requests read so far, any path.
    size_t requests() const { return requests_; }

    // The archive of that name, built on first use and kept for the process;
    // tests with timing rules call it ahead so the building is not timed.
    static std::shared_ptr<const std::string> archive(const std::string& name);

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_;
    std::atomic<size_t> requests_{0};
};

}  // namespace zantaro::testbed
