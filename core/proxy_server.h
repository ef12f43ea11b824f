// The running server of one forwarded port: its listeners (the port and, on
// loopback, its twin), its two engines (HTTP first, SOCKS5 second), its
// upstream and its traffic counters.
#pragma once

#include "listen_address.h"
#include "proxy/client_list.h"
#include "proxy/wire/credentials.h"
#include "proxy/proxy_engine.h"
#include "proxy/relay.h"
#include "proxy/tcp_stream.h"
#include "proxy/upstream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zantaro::core {

// The address the connectivity test asks the upstream to reach.
inline constexpr const char* kConnectivityTestTarget = "www.google.com:443";

class Proxy : public std::enable_shared_from_this<Proxy> {
public:
    using Listener = PortListeners;
    using StatusCallback = std::function<boost::asio::awaitable<bool>(bool ok)>;

    Proxy(Listener listener, proxy::Credentials auth, StatusCallback updateProxyStatus, std::string proxyUrl,
          std::function<void()> handlerTriggerAction);

    // Runs the accept loops, one per listener, until the listeners are closed.
    boost::asio::awaitable<boost::system::error_code> Start();
    // Takes `listener`, where a move of the port put its sockets, within the
    // move's turn on their loop: the port's clients come in there from now
    // on, each connection that came in where they take no client ends, at
    // whatever stage it is, and their accept loops start (running until the
    // sockets are closed). The upstream, the counters and every other
    // connection stay. A closed server leaves the sockets to their owner.
    void AcceptOn(Listener listener);
    // Serves one client connection, listed from now (its accept) until it
    // ends, and leaves its close line, once, when it ends.
    boost::asio::awaitable<void> onNewConn(std::shared_ptr<proxy::TcpStream> conn);
    // Picks the engine by the connection's first byte.
    boost::asio::awaitable<proxy::ConnectionEnd> serveConn(std::shared_ptr<proxy::TcpStream> conn);
    // Swaps the upstream; the next client dials the new one.
    void UpdateProxyInfo(std::string proxyUrl, proxy::Credentials auth);
    // Asks the upstream to connect to `target`; nothing when it did. Its
    // failure counts against the upstream, as a client's failure would.
    boost::asio::awaitable<std::optional<std::string>> Test(std::string target);
    // A client's request failed where its destination may be at fault: the
    // connectivity test, one at a time, says whether the upstream works. A
    // failed test reports the upstream as every failed request does; a
    // passed one reports it working, for this instance only.
    void confirmUpstream();
    boost::system::error_code Close();

    proxy::TrafficCounts metricSnapshot() const { return metric_->snapshot(); }
    const std::shared_ptr<proxy::Upstream>& upstream() const { return upstream_; }
    const std::shared_ptr<proxy::TrafficAccount>& metric() const { return metric_; }
    const std::vector<std::shared_ptr<proxy::ProxyEngine>>& proxyEngines() const { return proxyEngines_; }
    boost::asio::any_io_executor executor() const { return strand_; }
    bool closed() const { return Closed_.load(); }

    // Direct clients served right now on the listener's own loop.
    int directClientsOnListenerLoop() const { return directOnListenerLoop_.load(); }
    // Client connections being served now, at whatever stage.
    std::size_t clientCount() const { return clients_->size(); }

private:
    static boost::asio::awaitable<void> confirm(std::shared_ptr<Proxy> self);
    // Starts the twin's accept loop and runs the main listener's until it ends.
    boost::asio::awaitable<boost::system::error_code> accept(Listener listener);

    // The loop the port's listeners live on: a move binds its new sockets
    // on it too, so the port's clients keep coming in where they are served.
    const boost::asio::any_io_executor loop_;
    // The port's QUIC connections and the relays over their streams run
    // here, so stream reads and writes never cross threads.
    proxy::QuicConnection::Strand strand_;
    StatusCallback updateProxyStatus_;
    std::atomic<bool> confirming_{false};
    std::mutex listenerMutex_;  // guards listener_, and the close against a new listener
    Listener listener_;
    std::shared_ptr<proxy::Upstream> upstream_;
    std::shared_ptr<proxy::TrafficAccount> metric_;
    std::vector<std::shared_ptr<proxy::ProxyEngine>> proxyEngines_;
    // Every client connection from its accept, whichever engine serves it.
    const std::shared_ptr<proxy::ClientList> clients_ = std::make_shared<proxy::ClientList>();
    std::atomic<bool> Closed_{false};
    // Direct clients served right now on the listener's own loop.
    std::atomic<int> directOnListenerLoop_{0};
};

// The server for a bound listener, with a fresh upstream and counters whose
// last report time is now.
std::shared_ptr<Proxy> NewProxyServer(Proxy::Listener listener, proxy::Credentials auth,
                                      Proxy::StatusCallback updateProxyStatus, std::string proxyUrl,
                                      std::function<void()> handlerTriggerAction);

}  // namespace zantaro::core
