// A direct connection to the upstream dialled and logged in before any client
// asks for it, for a port whose clients come one after another: the next
// client's request then goes out at once, the upstream's dial and login
// already behind it. One is held at a time, and only for a short while: an
// upstream gives a connection that sends no request a limited time, and a
// port whose clients have stopped coming should not keep a login open.
#pragma once

#include "proxy/tcp_stream.h"
#include "proxy/wire/credentials.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zantaro::core::proxy {

class SpareLogin : public std::enable_shared_from_this<SpareLogin> {
public:
    // Where a spare goes: the upstream's URL and login, and the count of its
    // replacements, which names it.
    struct Target {
        std::string proxyUrl;
        Credentials auth;
        uint64_t upstream = 0;
    };

    // A client of the port got its direct tunnel to `target`. When the
    // port's tunnel before it came within the hold time, a spare is dialled
    // on `executor`, unless a young one is held or one is on its way.
    void tunnelMade(const asio::any_io_executor& executor, Target target);
    // The spare held for `upstream`, when it is still young and its upstream
    // has not closed it, moved to `executor`; the caller owns it. A spare
    // that fails these checks is closed.
    std::shared_ptr<TcpStream> take(const asio::any_io_executor& executor, uint64_t upstream);
    // Closes the held spare, and one on its way as soon as it arrives: its
    // upstream was replaced. After `close()` none is made again.
    void drop();
    void close();

private:
    using Clock = std::chrono::steady_clock;

    asio::awaitable<void> make(Target target, uint64_t drops);
    // The spare `tcp`, unless it has been taken meanwhile, closes.
    void expire(const std::shared_ptr<TcpStream>& tcp);
    static bool young(Clock::time_point since);

    std::mutex mutex_;
    std::shared_ptr<TcpStream> held_;
    // The spare while its login runs, so a close can cut it short.
    std::shared_ptr<TcpStream> loggingIn_;
    uint64_t heldFor_ = 0;
    Clock::time_point heldSince_{};
    Clock::time_point lastTunnel_{};
    bool making_ = false;
    bool closed_ = false;
    // Counts drops: a spare whose dial began before one is not held.
    uint64_t drops_ = 0;
};

}  // namespace zantaro::core::proxy
