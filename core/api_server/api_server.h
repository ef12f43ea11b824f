// The local HTTP API's server: HTTP/1.1 with keep-alive on the core's loop.
// It knows no route of its own; the endpoints give it a routing table.
#pragma once

#include "api_server/query.h"
#include "api_server/replies.h"
#include "listen_address.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zantaro::core::api_server {

struct ApiRequest {
    std::string method;
    std::string target;  // path and query, as received
    std::string path;
    Query query;
};

struct RouteResult {
    LogRequestResponse reply;
    // Runs once the reply has been written (the request history).
    std::function<void(const LogRequestResponse&)> afterReply;
};

using Handler = std::function<boost::asio::awaitable<RouteResult>(ApiRequest)>;
using Routes = std::map<std::string, Handler>;

class ApiServer {
public:
    static ApiServer& instance();

    // Starts the API on the port. A running API on another port keeps
    // serving when the new port cannot be listened on.
    bool StartHTTP(int64_t port);
    // Stops the API: requests in progress get `deadline` to finish.
    void Stop();

    bool running() const;
    int64_t port() const;

    void setRoutesForTesting(Routes routes);
    void setStopDeadlineForTesting(std::chrono::milliseconds deadline);

    class Server;

private:
    ApiServer() = default;

    mutable std::mutex mutex_;  // serialises start and stop; guards the handle
    std::shared_ptr<Server> server_;
    std::optional<Routes> routesForTesting_;
    std::chrono::milliseconds stopDeadline_{5000};
};

// Whether a request may reach the API: its Host names this machine by an IP
// literal or "localhost", and any Origin it carries is such an address too.
// Browser pages of other sites, and DNS rebinding, are refused.
bool acceptableHost(const std::string& host);
bool acceptableOrigin(const std::string& origin);

}  // namespace zantaro::core::api_server
