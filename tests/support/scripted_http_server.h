// A real HTTP/1.1 server on loopback that plays a scripted service: it logs
// every request and answers with the reply a test set for the path.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::test {

class ScriptedHttpServer {
public:
    // One entry per HTTP message, appended to the log in arrival order across all connections,
    // including requests for unknown paths.
    struct Request {
        std::string method;
        std::string target;                          // path and query
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    // The serving thread sleeps for `delay` before it writes the response; `status` is cast
    // straight to a Beast status code.
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0};
    };

    // Port 0 lets the system pick a free loopback port. Requests are served from construction on,
    // and because each request looks up its reply under the lock, replies set later with `on`
    // apply to later requests.
    ScriptedHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedHttpServer() {
        // Set before the poke, so `serve` returns on accepting the poke instead of starting a
        // connection thread for it.
        stopping_ = true;
        boost::system::error_code ignored;
        // Wake a blocking accept with one last connection.
        {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket poke(io);
            poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ignored);
        }
        // Joining the accept thread first means no thread is added to `connections_` while they
        // are joined below.
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            // Shutting each open socket down makes a connection thread blocked in `http::read`
            // fail and leave its loop, so the joins that follow can finish.
            for (auto* socket : open_) socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        for (auto& connection : connections_) connection.join();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The reply for a path (without its query); unknown paths get 404.
    void on(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        // A copy, so callers can read it while connections keep logging.
        return log_;
    }

private:
    void serve() {
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (error || stopping_) return;
            // The lambda owns the moved socket for the thread's whole life; `serveConnection` and
            // `open_` only borrow it.
            connections_.emplace_back([this, socket = std::move(socket)]() mutable { serveConnection(socket); });
        }
    }

    // One thread per connection: clients keep connections alive.
    void serveConnection(boost::asio::ip::tcp::socket& socket) {
        namespace http = boost::beast::http;
        {
            std::lock_guard lock(mutex_);
            open_.push_back(&socket);
        }
        boost::system::error_code error;
        {
            // Kept across requests so bytes read past one message start the next on a kept-alive
            // connection.
            boost::beast::flat_buffer buffer;
            for (;;) {
                http::request<http::string_body> request;
                http::read(socket, buffer, request, error);
                if (error) break;
                Request logged{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
                for (const auto& field : request) {
                    std::string name(field.name_string());
                    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    logged.headers[name] = std::string(field.value());
                }
                // "/v1/x?a=1" becomes "/v1/x"; with no '?', `find` gives npos and the whole target
                // is kept.
                std::string path = logged.target.substr(0, logged.target.find('?'));
                Reply reply{404, "404 page not found\n", "text/plain"};
                {
                    std::lock_guard lock(mutex_);
                    log_.push_back(logged);
                    // The reply is copied out so its delay is served without holding the lock.
                    if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
                }
                std::this_thread::sleep_for(reply.delay);
                http::response<http::string_body> response(static_cast<http::status>(reply.status), request.version());
                response.set(http::field::content_type, reply.contentType);
                response.body() = reply.body;
                response.keep_alive(request.keep_alive());
                response.prepare_payload();
                http::write(socket, response, error);
                // A client that asked to close gets its reply, then the connection ends.
                if (error || !request.keep_alive()) break;
            }
        }
        std::lock_guard lock(mutex_);
        // Removed before the socket is destroyed, so every pointer the destructor shuts down still
        // points at a live socket.
        std::erase(open_, &socket);
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // Initialised after `acceptor_` because it is declared after it; moving it up would read an
    // unbound acceptor.
    uint16_t port_ = acceptor_.local_endpoint().port();
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> log_;
    std::vector<boost::asio::ip::tcp::socket*> open_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace zantaro::test
