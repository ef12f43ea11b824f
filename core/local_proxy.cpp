/*
 * Builds and runs the instance that serves one forwarded port. BindingInstanceProxy makes it with
 * a status callback that reaches the instance through a shared weak slot, plus an interrupt watch
 * that closes it. MakeNet opens the listeners; Listen or ListenAgain makes the single server under
 * serverMutex_ and starts it. Starting, the server's trigger and Close each send a traffic report.
 * serverMutex_ guards the address, upstream, credentials and server pointer, and closeChanClosed_
 * marks a closed instance so that ListenAgain leaves new listeners be.
 */
#include "local_proxy.h"

#include "hooks.h"
#include "interrupt_watch.h"
#include "listen_address.h"
#include "mgr/port_hold.h"
#include "runtime.h"
#include "utils/debug_lines.h"
#include "utils/host_port.h"
#include "utils/logger.h"
#include "utils/url_host.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core {

namespace asio = boost::asio;
using asio::ip::tcp;

SProxy::SProxy(StatusCallback updateProxyStatus, proxy::Credentials auth, std::string proxyUrl, std::string addr,
               api::ProxyInfo info)
    : updateProxyStatus_(std::move(updateProxyStatus)),
      auth_(std::move(auth)),
      proxyUrl_(std::move(proxyUrl)),
      addr_(std::move(addr)),
      info_(std::move(info)) {}

// The watch is keyed by this pointer and is dropped here as well, for an instance that was never
// closed.
SProxy::~SProxy() {
    unwatchInterrupt(this);
}

namespace {

// The port named in the report comes from the local address's text. Empty or unparsable text
// parses to 0 and is reported as 80, so "" gives 80 and "8080" gives 8080.
asio::awaitable<bool> reportStatus(std::string portText, std::shared_ptr<std::weak_ptr<SProxy>> instance, bool ok) {
    auto port = parseDecimal(portText).value_or(0);
    if (port == 0) port = 80;
    const auto reporter = instance->lock();
    if (!reporter) co_return false;  // the instance is gone: nothing to report on
    auto reporting = Hooks::instance().proxyError(port, ok, reporter.get());
    // The hook's answer, or false when it gives none.
    co_return (co_await std::move(reporting)).value_or(false);
}

}  // namespace

Expected<std::shared_ptr<SProxy>, std::string> BindingInstanceProxy(std::string upstreamUrl, std::string user,
                                                                    std::string password, std::string localAddress,
                                                                    std::string /*clientTech*/, api::ProxyInfo info) {
    auto host = urlHost(upstreamUrl);
    if (!host) return Unexpected{host.error()};

    std::string portText;
    // An address that does not split leaves portText empty, so the reports name port 80.
    if (auto split = splitHostPort(localAddress)) portText = split.value().port;
    // The report names the instance, so one that was killed while its
    // connections were still under way is told apart from the port's next.
    auto self = std::make_shared<std::weak_ptr<SProxy>>();
    // The callback is made before the instance exists; it captures the slot, which is filled once
    // the instance is made below.
    auto status = [portText, self](bool ok) { return reportStatus(portText, self, ok); };

    auto instance = std::make_shared<SProxy>(std::move(status), proxy::Credentials{user, password, ""}, host.value(),
                                             std::move(localAddress), std::move(info));
    *self = instance;
    // Weak: the watch must not keep an instance alive that the registry let go.
    watchInterrupt(instance.get(), [weak = std::weak_ptr<SProxy>(instance)] {
        if (auto open = weak.lock()) open->Close();
    });
    return instance;
}

Expected<Proxy::Listener, std::string> SProxy::MakeNet() {
    // An empty address is passed on as ":", a bare port separator with no host.
    const std::string address = addr_.empty() ? ":" : addr_;
    if (log::debugLinesWanted()) log::line("Make Listener " + address);
    return openListeners(address);
}

std::string SProxy::Addr() const {
    std::lock_guard lock(serverMutex_);
    return addr_;
}

std::string SProxy::ProxyUrl() const {
    std::lock_guard lock(serverMutex_);
    return proxyUrl_;
}

proxy::Credentials SProxy::Auth() const {
    std::lock_guard lock(serverMutex_);
    return auth_;
}

void SProxy::UpdateUpstream(std::string proxyUrl, proxy::Credentials auth) {
    std::shared_ptr<Proxy> running;
    {
        std::lock_guard lock(serverMutex_);
        proxyUrl_ = proxyUrl;
        auth_ = auth;
        running = server_;
    }
    // Called with serverMutex_ let go, so the running server's update holds no lock of this
    // instance.
    if (running) running->UpdateProxyInfo(std::move(proxyUrl), std::move(auth));
}

std::shared_ptr<Proxy> SProxy::server() {
    std::lock_guard lock(serverMutex_);
    return server_;
}

void SProxy::report() {
    auto running = server();
    // Nothing is reported before a server exists or after it was dropped.
    if (!running) return;
    const proxy::TrafficCounts counts = running->metricSnapshot();
    // SessionTime 0: left out of the report.
    api::TrackInfo({counts.download, counts.upload, counts.streams, 0, counts.peakUp, counts.peakDown}, info_);
}

std::shared_ptr<Proxy> SProxy::makeServerLocked(Proxy::Listener listener) {
    // The trigger holds the instance weakly, so the server it is handed to does not keep the
    // instance alive.
    std::weak_ptr<SProxy> weakSelf = shared_from_this();
    auto trigger = [weakSelf] {
        if (auto instance = weakSelf.lock()) instance->report();
    };
    server_ = NewProxyServer(std::move(listener), auth_, updateProxyStatus_, proxyUrl_, std::move(trigger));
    return server_;
}

asio::awaitable<boost::system::error_code> SProxy::Listen(Proxy::Listener listener) {
    auto self = shared_from_this();
    std::shared_ptr<Proxy> running;
    {
        std::lock_guard lock(serverMutex_);
        // A server made already, here or by ListenAgain, ends this call with an empty error; the
        // listener passed in is then dropped.
        if (server_) co_return boost::system::error_code{};
        running = makeServerLocked(std::move(listener));
    }
    // The first report goes out as the server starts, before its accept loops run.
    report();
    auto starting = running->Start();
    co_return co_await std::move(starting);
}

void SProxy::ListenAgain(Proxy::Listener listener, std::string addr) {
    // After Close, listeners handed over are dropped, and no server is made.
    if (closeChanClosed_.load()) return;
    std::shared_ptr<Proxy> running;
    bool made = false;
    {
        std::lock_guard lock(serverMutex_);
        addr_ = std::move(addr);
        running = server_;
        // Moved before its first Listen ran: that one finds the server made
        // here and returns at once.
        if (!running) {
            running = makeServerLocked(listener);
            made = true;
        }
    }
    if (!made) {
        // A running server takes the new listeners in place, outside the lock.
        running->AcceptOn(std::move(listener));
        return;
    }
    report();
    // The instance lives as long as its server's accept loops, as with Listen.
    auto starting = [](std::shared_ptr<SProxy> /*instance*/, std::shared_ptr<Proxy> server) -> asio::awaitable<void> {
        co_await server->Start();
    };
    // The server starts on the loop of the new main listener when there is one, else on the
    // runtime's loop.
    const auto loop = listener ? listener.main->get_executor() : Runtime::instance().executor();
    spawnTask(loop, "IoBind", starting(shared_from_this(), std::move(running)));
}

asio::awaitable<bool> SProxy::TestConnect() {
    auto running = server();
    if (!running) co_return false;
    // The probe runs where the port's client connections run.
    auto testing = asio::co_spawn(running->executor(), running->Test(kConnectivityTestTarget), asio::use_awaitable);
    auto failure = co_await std::move(testing);
    // True only when the test gives no failure.
    co_return !failure.has_value();
}

boost::system::error_code SProxy::Close() {
    // Dropped first, so an interrupt arriving during Close does not close the instance again.
    unwatchInterrupt(this);
    if (auto running = server()) {
        report();
        running->Close();
    }
    // exchange hands back the earlier flag. A second Close logs a recovered line instead of
    // failing, and every call returns an empty error code.
    if (closeChanClosed_.exchange(true)) {
        log::brokenLine({}, "Recovered. Error:", "close of closed channel");
    }
    return {};
}

}  // namespace zantaro::core
