// One forwarded port's instance as the registry keeps it: the upstream it was
// made for, the local address it listens on, and its running server.
#pragma once

#include "api_client/metrics_report.h"
#include "proxy/wire/credentials.h"
#include "proxy_server.h"
#include "zantaro/expected.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zantaro::core {

class SProxy : public std::enable_shared_from_this<SProxy> {
public:
    using StatusCallback = std::function<boost::asio::awaitable<bool>(bool ok)>;

    SProxy(StatusCallback updateProxyStatus, proxy::Credentials auth, std::string proxyUrl, std::string addr,
           api::ProxyInfo info);
    ~SProxy();

    // Opens the TCP listeners on `Addr` (loopback when its host is empty) and
    // its loopback twin; none when either is another program's.
    Expected<Proxy::Listener, std::string> MakeNet();
    // Serves the listeners until they are closed; a second call returns at once.
    boost::asio::awaitable<boost::system::error_code> Listen(Proxy::Listener listener);
    // Takes the listeners a move of the port left it, at `addr`, within the
    // move's turn on their loop: the running server accepts on them in place
    // of the old ones and keeps its upstream and every connection they take.
    // A closed instance leaves them be.
    void ListenAgain(Proxy::Listener listener, std::string addr);
    // Whether the upstream connects to the connectivity-test target.
    boost::asio::awaitable<bool> TestConnect();
    boost::system::error_code Close();

    std::shared_ptr<Proxy> server();
    std::string Addr() const;
    std::string ProxyUrl() const;
    proxy::Credentials Auth() const;
    // A replacement upstream: the instance and its running server use it for
    // every client connection from now on.
    void UpdateUpstream(std::string proxyUrl, proxy::Credentials auth);
    const api::ProxyInfo& ProxyInfo() const { return info_; }
    const StatusCallback& updateProxyStatus() const { return updateProxyStatus_; }

private:
    void report();
    // The running server on `listener`; with serverMutex_ held.
    std::shared_ptr<Proxy> makeServerLocked(Proxy::Listener listener);

    StatusCallback updateProxyStatus_;
    proxy::Credentials auth_;
    std::string proxyUrl_;
    std::string addr_;
    std::atomic<bool> closeChanClosed_{false};
    mutable std::mutex serverMutex_;
    std::shared_ptr<Proxy> server_;
    api::ProxyInfo info_;
};

// Makes the instance for an upstream URL ("socks5://ip:port") and a local
// address; the client tech is not used.
Expected<std::shared_ptr<SProxy>, std::string> BindingInstanceProxy(std::string upstreamUrl, std::string user,
                                                                    std::string password, std::string localAddress,
                                                                    std::string clientTech, api::ProxyInfo info);

}  // namespace zantaro::core
