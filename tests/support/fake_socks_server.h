// A scripted SOCKS5 upstream on loopback for the direct path: it answers the
// greeting, the login and the request with the bytes a test chooses, then
// echoes, closes or holds the connection.
#pragma once

#include "support/bytes.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace zantaro::test {

class FakeSocksServer {
public:
    enum class After { Echo, Close, Hold };
    struct Script {
        std::string greetingReply = bytes({5, 2});
        std::string loginReply = bytes({1, 0});
        // Logins heard after this many get no answer: the connection stays
        // silent until its client goes.
        int answeredLogins = std::numeric_limits<int>::max();
        // How long a logged-in connection waits for its request.
        std::chrono::milliseconds requestWait{2000};
        // The reply to a request, given the request bytes; an empty one hangs
        // up without a word.
        std::function<std::string(const std::string&)> reply = [](const std::string&) {
            return bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
        };
        After after = After::Echo;
        // After the client's end, how long the connection stays open before
        // the server closes it too.
        std::chrono::milliseconds lingerAtEnd{0};
    };

    FakeSocksServer() : FakeSocksServer(Script{}) {}
    explicit FakeSocksServer(Script script)
        : script_(std::move(script)),
          acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~FakeSocksServer() {
        stop_ = true;
        thread_.join();
        // Joined without the lock: a worker still serving a connection takes
        // it to note what it heard.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string url() const { return "127.0.0.1:" + std::to_string(port()); }
    int connections() const { return connections_.load(); }
    // Connections whose client has gone (or that the server ended).
    int ended() const { return ended_.load(); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> logins() {
        std::lock_guard lock(mutex_);
        return logins_;
    }

private:
    using tcp = boost::asio::ip::tcp;

    void acceptLoop() {
        while (!stop_) {
            pollfd waiting{acceptor_.native_handle(), POLLIN, 0};
            if (::poll(&waiting, 1, 20) != 1) continue;
            tcp::socket socket(io_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (error) continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, s = std::move(socket)]() mutable {
                serve(std::move(s));
                ++ended_;
            });
        }
    }

    bool readExactly(tcp::socket& socket, std::string& out, size_t count) {
        std::string chunk(count, '\0');
        boost::system::error_code error;
        boost::asio::read(socket, boost::asio::buffer(chunk), error);
        if (error) return false;
        out += chunk;
        return true;
    }

    void serve(tcp::socket socket) {
        timeval tv{2, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        boost::system::error_code error;
        std::string greeting;
        if (!readExactly(socket, greeting, 3)) return;
        boost::asio::write(socket, boost::asio::buffer(script_.greetingReply), error);
        if (error || script_.greetingReply.size() != 2 ||
            static_cast<unsigned char>(script_.greetingReply[1]) == 0xFF) {
            return;
        }
        std::string login;
        if (!readExactly(socket, login, 2)) return;
        const size_t userSize = static_cast<unsigned char>(login[1]);
        if (!readExactly(socket, login, userSize + 1)) return;
        const size_t passwordSize = static_cast<unsigned char>(login.back());
        if (!readExactly(socket, login, passwordSize)) return;
        bool answered = true;
        {
            std::lock_guard lock(mutex_);
            logins_.push_back(login.substr(2, userSize) + ":" + login.substr(3 + userSize, passwordSize));
            answered = logins_.size() <= static_cast<size_t>(script_.answeredLogins);
        }
        if (!answered) {
            // The client's end makes the socket readable.
            pollfd clientGone{socket.native_handle(), POLLIN, 0};
            ::poll(&clientGone, 1, 10'000);
            return;
        }
        boost::asio::write(socket, boost::asio::buffer(script_.loginReply), error);
        if (error || script_.loginReply != bytes({1, 0})) return;

        // Asio's blocking reads wait out SO_RCVTIMEO: the wait is a poll.
        pollfd requestComing{socket.native_handle(), POLLIN, 0};
        if (::poll(&requestComing, 1, static_cast<int>(script_.requestWait.count())) != 1) return;
        std::string request;
        if (!readExactly(socket, request, 4)) return;
        const int atyp = static_cast<unsigned char>(request[3]);
        size_t rest = atyp == 1 ? 6 : atyp == 4 ? 18 : 0;
        if (atyp == 3) {
            if (!readExactly(socket, request, 1)) return;
            rest = static_cast<unsigned char>(request.back()) + 2u;
        }
        if (!readExactly(socket, request, rest)) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const std::string reply = script_.reply(request);
        if (reply.empty()) return;
        boost::asio::write(socket, boost::asio::buffer(reply), error);
        if (error || script_.after == After::Close) return;
        tv = {30, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[16384];
        for (;;) {
            const size_t count = socket.read_some(boost::asio::buffer(buffer), error);
            if (error) break;
            if (script_.after == After::Echo) boost::asio::write(socket, boost::asio::buffer(buffer, count), error);
            if (error) break;
        }
        if (error == boost::asio::error::eof) std::this_thread::sleep_for(script_.lingerAtEnd);
    }

    Script script_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> ended_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::string> requests_;
    std::vector<std::string> logins_;
};

}  // namespace zantaro::test
