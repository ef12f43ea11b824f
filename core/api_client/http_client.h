// The core's HTTPS client: libcurl on a small pool of worker threads, so a
// slow service never holds a thread of the event loop. Requests always go
// straight to the service: proxies of the system or the environment are never
// used. Every request has a connect and an overall time-out.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zantaro::core::api {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    // Empty when the exchange completed; otherwise the transport's error text
    // and no status.
    std::string transportError;
    long status = 0;
    std::string body;

    bool ok() const { return transportError.empty(); }
};

class HttpClient {
public:
    static HttpClient& instance();

    boost::asio::awaitable<HttpResponse> send(HttpRequest request);

    // The same exchange, on the calling thread.
    HttpResponse perform(const HttpRequest& request);

    void setTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total);

private:
    HttpClient();

    boost::asio::thread_pool pool_;
    std::atomic<long> connectTimeoutMs_{15000};
    std::atomic<long> totalTimeoutMs_{60000};
};

}  // namespace zantaro::core::api
