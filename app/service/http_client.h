// Sends built requests through one QNetworkAccessManager on the main thread:
// never through the system's proxy (the service is reached directly), every
// request bounded in time. A reply of any HTTP status is a reply; only a
// request that got no reply fails.
//
// The manager belongs to the application object when there is one: the
// first step of the application's end deletes it, which ends the manager's
// own network thread while the application still stands.
// A thread left running into the process's exit (a connection being made as
// the window closes) would crash it while its libraries are torn down.
#pragma once

#include "service/api_service.h"
#include "service/service_reply.h"
#include "service/single.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <chrono>
#include <functional>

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

    // `done` runs once on the main thread, unless the returned stop ran first;
    // at once with a failure once the application has ended.
    std::function<void()> send(const BuiltRequest& request, std::function<void(Outcome<Reply>)> done);

private:
    QPointer<QNetworkAccessManager> manager_;
    HttpTimeouts timeouts_;
};

}  // namespace zantaro::service
