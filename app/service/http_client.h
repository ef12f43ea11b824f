// Sends built requests through one QNetworkAccessManager on the main thread:
// never through the system's proxy (the service is reached directly), every
// request bounded in time. A reply of any HTTP status is a reply; only a
// request that got no reply fails.
#pragma once

#include "service/api_service.h"
#include "service/service_reply.h"
#include "service/single.h"

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace zantaro::service {

struct HttpTimeouts {
    // Longest wait for the next bytes of a reply.
    std::chrono::milliseconds request{std::chrono::seconds(10)};
    // Longest a whole request may take.
    std::chrono::milliseconds resource{std::chrono::seconds(10)};
};

class HttpClient {
public:
    HttpClient();  // main thread
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setTimeouts(HttpTimeouts timeouts) { timeouts_ = timeouts; }
    HttpTimeouts timeouts() const { return timeouts_; }

    // `done` runs once on the main thread, unless the returned stop ran first.
    std::function<void()> send(const BuiltRequest& request, std::function<void(Outcome<Reply>)> done);

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    HttpTimeouts timeouts_;
};

}  // namespace zantaro::service
