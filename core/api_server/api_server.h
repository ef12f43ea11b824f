// The local HTTP API's server: HTTP/1.1 with keep-alive on the core's loop.
// It knows no route of its own; the endpoints give it a routing table. It
// bounds the connections it holds (core/api_server/connection_quota.h) and
// how long one may sit idle (Timeouts::apiIdle).
#pragma once

#include "api_server/connection_quota.h"
#include "api_server/routes.h"
#include "listen_address.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro::core::api_server {

class ApiServer {
public:
    static ApiServer& instance();

    // Starts the API on the port. A running API on another port keeps
    // serving when the new port cannot be listened on; with none running,
    // the port is tried again until it is free or the next start or stop.
    bool StartHTTP(int64_t port);
    // Stops the API: requests in progress get `deadline` to finish.
    void Stop();
    // Moves a running API, on its port, to the address the address format
    // names now. It never stays on the old address: when the new one cannot
    // be listened on, the API is down and tried again as a start is.
    void followAddressFormat();

    bool running() const;
    int64_t port() const;

    // Routes in place of the endpoints from the next start on; none: the endpoints.
    void setRoutesForTesting(std::optional<Routes> routes);
    // Limits in place of the defaults from the next start on.
    void setConnectionLimitsForTesting(ApiConnectionLimits limits);
    void setStopDeadlineForTesting(std::chrono::milliseconds deadline);

    class Server;

private:
    ApiServer() = default;

    // Where the API listens on `port` by the current address format.
    static std::string listenAddress(int64_t port);
    // Serves the port in place of any running API; false when the port
    // cannot be listened on. The caller holds the lock.
    bool launch(int64_t port);
    boost::asio::awaitable<void> startOnceFree(int64_t port, uint64_t attempt);

    mutable std::mutex mutex_;  // serialises start and stop; guards the handle
    std::shared_ptr<Server> server_;
    // Counts starts and stops: a retry goes on only while none came after it.
    uint64_t attempts_ = 0;
    std::optional<Routes> routesForTesting_;
    std::chrono::milliseconds stopDeadline_{5000};
    ApiConnectionLimits connectionLimits_;
};

}  // namespace zantaro::core::api_server
