#include "proxy_server.h"

#include "proxy/http_engine.h"
#include "proxy/refused_clients.h"
#include "proxy/socks5_engine.h"
#include "proxy/stream_deadline.h"
#include "proxy/wire/socks5_request.h"
#include "runtime.h"
#include "server_channel.h"
#include "timeouts.h"
#include "utils/clock.h"
#include "utils/logger.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace zantaro::core {

namespace asio = boost::asio;

Proxy::Proxy(Listener listener, proxy::Credentials auth, StatusCallback updateProxyStatus, std::string proxyUrl,
             std::function<void()> handlerTriggerAction)
    // The instance's QUIC connection lives on this strand, and the relays over
    // its streams with it: on the loop thread its listener accepts on, so a
    // client comes in where it is served.
    : loop_(listener ? listener.main->get_executor() : Runtime::instance().connectionExecutor()),
      strand_(asio::make_strand(loop_)),
      updateProxyStatus_(updateProxyStatus),
      listener_(std::move(listener)),
      upstream_(std::make_shared<proxy::Upstream>(std::move(proxyUrl), std::move(auth), std::move(updateProxyStatus),
                                                  strand_)),
      metric_(std::make_shared<proxy::TrafficAccount>()) {
    metric_->handlerTriggerAction = std::move(handlerTriggerAction);
    metric_->SessionTime = clock::nowMs();
    const proxy::EngineParent parent{upstream_, metric_};
    proxyEngines_.push_back(std::make_shared<proxy::HTTP>(parent));
    proxyEngines_.push_back(std::make_shared<proxy::Server>(parent));
}

std::shared_ptr<Proxy> NewProxyServer(Proxy::Listener listener, proxy::Credentials auth,
                                      Proxy::StatusCallback updateProxyStatus, std::string proxyUrl,
                                      std::function<void()> handlerTriggerAction) {
    auto proxy = std::make_shared<Proxy>(std::move(listener), std::move(auth), std::move(updateProxyStatus),
                                         std::move(proxyUrl), std::move(handlerTriggerAction));
    proxy->upstream()->setHealthCheck([weak = std::weak_ptr<Proxy>(proxy)] {
        if (auto running = weak.lock()) running->confirmUpstream();
    });
    return proxy;
}

namespace {

// Accepts on one of a port's listeners until it is closed. The handler holds
// the instance, and this frame the handler, for as long as the loop runs.
asio::awaitable<boost::system::error_code> acceptOn(TcpListener listener, ConnectionHome home,
                                                    ServerChannel::Handler handler) {
    ServerChannel channel(std::move(listener), {}, std::move(home));
    auto accepting = channel.ListenTCP(std::move(handler));
    co_return co_await std::move(accepting);
}

asio::awaitable<void> acceptOnTwin(TcpListener listener, ConnectionHome home, ServerChannel::Handler handler) {
    auto accepting = acceptOn(std::move(listener), std::move(home), std::move(handler));
    co_await std::move(accepting);
}

}  // namespace

asio::awaitable<boost::system::error_code> Proxy::Start() {
    Listener listener;
    {
        std::lock_guard lock(listenerMutex_);
        listener = listener_;
    }
    auto accepting = accept(std::move(listener));
    co_return co_await std::move(accepting);
}

void Proxy::AcceptOn(Listener listener) {
    if (!listener) return;
    {
        std::lock_guard lock(listenerMutex_);
        // A close before this leaves the new sockets to their owner.
        if (Closed_) return;
        listener_ = listener;
    }
    // Nothing of the port stays open where the new sockets take no client
    // (the user closed that address): a connection that came in there ends,
    // at whatever stage, and so does a UDP association, whose relay socket
    // is bound where its TCP connection came in. Every other one goes on.
    // Read within the owner's turn on the sockets' loop, where no other
    // operation of the owner closes them meanwhile.
    clients_->takeOnly(listener.places());
    auto accepting = [](std::shared_ptr<Proxy> self, Listener sockets) -> asio::awaitable<void> {
        co_await self->accept(std::move(sockets));
    };
    const auto loop = listener.main->get_executor();
    spawnTask(loop, "accept on the port", accepting(shared_from_this(), std::move(listener)));
}

asio::awaitable<boost::system::error_code> Proxy::accept(Listener listener) {
    if (!listener) co_return boost::system::error_code{};
    auto self = shared_from_this();
    // A client connection's handshake and relay run on one of the runtime's
    // single-threaded loops, so no step of it waits for one thread to wake
    // another. One that will go the QUIC way starts on its QUIC connection's
    // strand, where its stream lives, on the listener's own loop. A direct
    // one stays on the listener's loop too when no other client of the port
    // that may still send is served there (ListenerLoopSeat), and otherwise
    // goes to the loops in turn, so a port's busy clients still spread over
    // the cores. The port's twin shares that loop, and its clients are
    // served as the port's own.
    // The lambdas may use `this`: the handler each accept loop holds holds
    // the instance.
    ConnectionHome home;
    home.next = [this]() -> asio::any_io_executor {
        // On the QUIC connection's own strand: the relay runs there, and a
        // socket whose executor is the relay's completes its reads and
        // writes straight into it.
        if (!upstream_->Socks5Only.load()) return strand_;
        // The loop itself, not a strand over it: one thread runs every
        // handler of the loop, so they never overlap anyway, and a strand
        // would only add its queue and its lock to each of them. A close
        // from another thread still reaches the socket through its loop.
        return loop_;
    };
    home.settle = [this](const asio::any_io_executor& accepted) -> asio::any_io_executor {
        if (accepted != loop_ || directOnListenerLoop_.load() == 0) return accepted;
        // The next loop in turn, unless that is this one again: there are
        // always at least two.
        auto elsewhere = Runtime::instance().connectionExecutor();
        return elsewhere != accepted ? elsewhere : Runtime::instance().connectionExecutor();
    };
    ServerChannel::Handler handler = [self](std::shared_ptr<proxy::TcpStream> conn) { return self->onNewConn(conn); };
    // A listener belongs to its loop: accepting and closing both happen
    // there. Close ends both loops at once.
    const auto loop = listener.main->get_executor();
    if (listener.twin) spawnTask(loop, "accept on the twin", acceptOnTwin(listener.twin, home, handler));
    auto accepting =
        asio::co_spawn(loop, acceptOn(listener.main, std::move(home), std::move(handler)), asio::use_awaitable);
    co_return co_await std::move(accepting);
}

namespace {

// A direct client's seat on its port's listener loop. The port counts the
// clients served there while they may still send, and sends its next client
// to another loop meanwhile. One that has sent its last byte leaves: most
// such connections only wait for their upstream's close, which can take an
// upstream a second.
class ListenerLoopSeat {
public:
    ListenerLoopSeat(std::atomic<int>& seated, proxy::TcpStream& conn)
        : conn_(conn), held_(std::make_shared<Held>(seated)) {
        conn_.whenSendingEnds([held = held_] { held->leave(); });
    }
    ~ListenerLoopSeat() {
        conn_.whenSendingEnds(nullptr);
        held_->leave();
    }
    ListenerLoopSeat(const ListenerLoopSeat&) = delete;
    ListenerLoopSeat& operator=(const ListenerLoopSeat&) = delete;

private:
    struct Held {
        std::atomic<int>& seated;
        std::atomic<bool> in{true};
        explicit Held(std::atomic<int>& count) : seated(count) { seated.fetch_add(1, std::memory_order_relaxed); }
        void leave() {
            if (in.exchange(false)) seated.fetch_sub(1, std::memory_order_relaxed);
        }
    };
    proxy::TcpStream& conn_;
    std::shared_ptr<Held> held_;
};

// The instance comes in as a parameter, so the coroutine's frame holds it
// from the moment the coroutine is made: it only starts later, on the
// connection's strand, by when the accept loop that made it may have ended
// with the instance's last other owner. `listing` keeps the connection in
// its server's list until it ends.
asio::awaitable<void> serveAndLog(std::shared_ptr<Proxy> self, std::shared_ptr<proxy::TcpStream> conn,
                                  [[maybe_unused]] proxy::ClientList::Listing listing) {
    const auto started = std::chrono::steady_clock::now();
    auto serving = self->serveConn(conn);
    const proxy::ConnectionEnd end = co_await std::move(serving);
    const auto lasted =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::string line = proxy::closeLine(conn->remoteAddress(), end, lasted);
    if (end.refused) {
        proxy::logRefusedClient(conn->connection(), line);
    } else {
        log::line(conn->connection(), line);
    }
}

}  // namespace

asio::awaitable<void> Proxy::onNewConn(std::shared_ptr<proxy::TcpStream> conn) {
    // Listed at its accept, on the listener's loop: a move that comes later
    // finds it whatever it is doing then.
    auto listing = clients_->add(conn);
    return serveAndLog(shared_from_this(), std::move(conn), std::move(listing));
}

asio::awaitable<proxy::ConnectionEnd> Proxy::serveConn(std::shared_ptr<proxy::TcpStream> conn) {
    auto executor = co_await asio::this_coro::executor;
    std::optional<ListenerLoopSeat> seat;
    if (executor == loop_) seat.emplace(directOnListenerLoop_, *conn);
    // On a port whose clients go on to send CONNECT, the direct upstream is
    // dialled and logged in while this client's first bytes are still on
    // their way: an upstream slow to answer its own handshake then holds the
    // client's request for less, or not at all.
    auto ahead = upstream_->dialAheadForClient(executor);
    // Its dial begins once this task waits: a client whose account holds
    // its share of descriptors has none dialled, without turning the port's
    // dialling ahead off for the user's clients.
    if (ahead && !conn->mayHold(Holding::Upstream)) std::exchange(ahead, nullptr)->abandon();
    proxy::UnusedAheadAtEnd unusedAtEnd{ahead, *upstream_};
    auto deadline = proxy::StreamDeadline::arm(executor, Timeouts::current().clientHandshake, conn);
    // One read decides the engine; what it brought goes to the engine, so a
    // client's first packet is read once.
    std::string first(4096, '\0');
    auto read = co_await conn->readSome(asio::buffer(first));
    deadline->finish();
    if (read.error || read.bytes == 0) {
        conn->close();
        co_return proxy::refusal("first read: " + (read.error ? read.error.message() : std::string("nothing")));
    }
    first.resize(read.bytes);
    const auto version = static_cast<uint8_t>(first[0]);
    for (const auto& engine : proxyEngines_) {
        if (!engine->Valid(version)) continue;
        auto serving = engine->ServeConn(conn, std::move(first), std::move(ahead));
        co_return co_await std::move(serving);
    }
    conn->close();
    co_return proxy::refusal("no engine for the first byte");
}

void Proxy::UpdateProxyInfo(std::string proxyUrl, proxy::Credentials auth) {
    upstream_->UpdateProxyInfo(std::move(proxyUrl), std::move(auth));
}

asio::awaitable<std::optional<std::string>> Proxy::Test(std::string target) {
    auto packet = proxy::MakePaketActiveForward(target);
    if (!packet) co_return packet.error();
    auto requesting =
        upstream_->GetProxyConnectionAuth(proxy::ProxyContext{}, packet.value(), nullptr, proxy::Requester::HealthTest);
    proxy::Tunnel tunnel = co_await std::move(requesting);
    if (!tunnel || tunnel.reply.size() < 2 || tunnel.reply[1] != 0) {
        if (tunnel) tunnel.stream->close();
        co_return "PROXY connection failed";
    }
    const char probe = 0x01;
    auto written = co_await tunnel.stream->write(asio::buffer(&probe, 1));
    // The probe has done its work; the tunnel must not hold the upstream.
    tunnel.stream->close();
    if (written.error) co_return written.error.message();
    co_return std::nullopt;
}

void Proxy::confirmUpstream() {
    if (Closed_ || confirming_.exchange(true)) return;
    spawnTask(strand_, "confirm upstream", confirm(shared_from_this()));
}

asio::awaitable<void> Proxy::confirm(std::shared_ptr<Proxy> self) {
    struct Done {
        std::atomic<bool>& confirming;
        ~Done() { confirming = false; }
    } done{self->confirming_};
    auto testing = self->Test(kConnectivityTestTarget);
    const auto failure = co_await std::move(testing);
    if (failure || self->closed() || !self->updateProxyStatus_) co_return;
    auto reporting = self->updateProxyStatus_(true);
    co_await std::move(reporting);
}

boost::system::error_code Proxy::Close() {
    Listener listener;
    {
        std::lock_guard lock(listenerMutex_);
        Closed_ = true;
        listener = listener_;
    }
    upstream_->Close();
    if (listener) {
        // Only the two it accepts on: the loopback pair stays with the port's owner.
        asio::dispatch(listener.main->get_executor(), [listener] { listener.listening().close(); });
    }
    for (const auto& engine : proxyEngines_) engine->Close();
    return {};
}

}  // namespace zantaro::core
