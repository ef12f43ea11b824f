#include "api_server/api_server.h"

#include "api_server/connection_quota.h"
#include "api_server/endpoints.h"
#include "api_server/request_source.h"
#include "api_server/requests.h"
#include "app_channel.h"
#include "listen_host_here.h"
#include "mgr/port_hold.h"
#include "mgr/port_owner.h"
#include "mgr/port_sockets.h"
#include "proxy/refused_clients.h"
#include "proxy/tcp_stream.h"
#include "runtime.h"
#include "server_channel.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/blocking_work.h"
#include "utils/history_file.h"
#include "utils/logger.h"
#include "utils/use_tuple.h"
#include "zantaro/port_words.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <future>
#include <optional>
#include <set>
#include <utility>

namespace zantaro::core::api_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 64 * 1024;

http::response<http::string_body> makeResponse(const LogRequestResponse& reply, unsigned version, bool keepAlive,
                                               bool headOnly) {
    http::response<http::string_body> response(static_cast<http::status>(reply.StatusCode), version);
    response.set(http::field::content_type, reply.ContentType);
    response.body() = reply.Body;
    response.keep_alive(keepAlive);
    response.prepare_payload();
    // A HEAD reply keeps the length of the body it stands for but sends none:
    // a body here would be read as the start of the next reply.
    if (headOnly) response.body().clear();
    return response;
}

// The response for a reply; a reply that cannot be sent as it stands (a
// status that is not a final one or forbids the body it carries) becomes a
// plain 500, so the client is answered all the same.
http::response<http::string_body> replyFor(const LogRequestResponse& reply, unsigned version, bool keepAlive,
                                           bool headOnly) {
    std::string problem = "not a final status with a body";
    if (carriesBody(reply.StatusCode)) {
        try {
            return makeResponse(reply, version, keepAlive, headOnly);
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    log::line("http: reply with status " + std::to_string(reply.StatusCode) + " not sendable: " + problem);
    return makeResponse({500, "500 Internal Server Error\n", kTextType}, version, keepAlive, headOnly);
}

// Whether a complete request line can never become one: its last word is
// not an HTTP version. The parser would wait for the version's bytes, and
// the client for an answer, until the deadline.
bool requestLineUnfinishable(std::string_view pending) {
    while (pending.starts_with("\r\n")) pending.remove_prefix(2);
    const auto end = pending.find('\n');
    if (end == std::string_view::npos) return false;
    std::string_view line = pending.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto space = line.rfind(' ');
    if (space == std::string_view::npos) return true;
    const std::string_view version = line.substr(space + 1);
    return !(version.size() == 8 && version.starts_with("HTTP/") &&
             std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
             std::isdigit(static_cast<unsigned char>(version[7])));
}

// Reads one request into the parser: the head through our own loop, so that
// a request line without a version is refused as soon as it is complete,
// then the body, if any. `headers` is the head as every listener reads it;
// a head it refuses is answered without reading its body.
asio::awaitable<boost::system::error_code> readRequest(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                       http::request_parser<http::string_body>& parser,
                                                       Expected<RequestHeaders, UnreadHead>& headers) {
    constexpr size_t kReadChunk = 4096;
    bool received = buffer.size() > 0;
    // The parser takes the request line as soon as it has parsed it; until
    // then the buffer begins with it.
    bool requestLineTaken = false;
    std::string head;
    for (;;) {
        if (buffer.size() > 0) {
            boost::system::error_code error;
            const size_t used = parser.put(buffer.data(), error);
            head.append(static_cast<const char*>(buffer.data().data()), used);
            buffer.consume(used);
            requestLineTaken = requestLineTaken || used > 0;
            if (!error && parser.is_header_done()) break;
            if (error && error != http::error::need_more) co_return error;
            const auto pending = buffer.data();
            if (!requestLineTaken &&
                requestLineUnfinishable({static_cast<const char*>(pending.data()), pending.size()})) {
                co_return http::error::bad_version;
            }
        }
        auto [error, count] = co_await stream.async_read_some(buffer.prepare(kReadChunk), useTuple);
        buffer.commit(count);
        if (error == asio::error::eof) {
            co_return received || buffer.size() > 0 ? http::error::partial_message : http::error::end_of_stream;
        }
        if (error) co_return error;
        received = true;
    }
    headers = readHeaders(head);
    if (parser.is_done() || !headers) co_return boost::system::error_code{};
    auto [error, bytes] = co_await http::async_read(stream, buffer, parser, useTuple);
    co_return error;
}

// A request refused before its route runs: the refusal and its reason.
struct EarlyRefusal {
    Refusal kind;
    std::string reason;
};

// Who is behind the connection; nothing when its addresses are gone (the
// client left before it was served).
std::optional<ConnectionPeer> peerOf(const tcp::socket& socket) {
    boost::system::error_code error;
    const auto local = socket.local_endpoint(error);
    if (error) return std::nullopt;
    const auto remote = socket.remote_endpoint(error);
    if (error) return std::nullopt;
    return connectionPeer(local, remote);
}

// The reply to a request that could not be read, or nothing when the client
// went away or stalled and there is no one to tell.
std::optional<LogRequestResponse> refusalFor(const boost::system::error_code& error) {
    if (error == http::error::end_of_stream || error == http::error::partial_message) return std::nullopt;
    if (error == http::error::header_limit) {
        return LogRequestResponse{431, "431 Request Header Fields Too Large\n", kTextType};
    }
    if (error == http::error::body_limit) {
        return LogRequestResponse{413, "413 Request Entity Too Large\n", kTextType};
    }
    if (error.category() == make_error_code(http::error::bad_method).category()) {
        return LogRequestResponse{400, "400 Bad Request\n", kTextType};  // the request did not parse
    }
    return std::nullopt;
}

// The loopback twin held beside the socket `main` at a port's address,
// where one applies.
std::optional<SocketPlace> twinOf(const tcp::acceptor& main) {
    const auto place = SocketPlace::of(main);
    return place ? PortPlaces(*place).twin() : std::nullopt;
}

// Says that the API holds its port without the loopback twin of `main`
// (another socket had it): `localhost` is not its name then. The twin is
// tried once per start and never later, when whoever held the address lets
// it go: a page that holder served may still be open under `localhost`, and
// would reach the API as its own page the moment the API took the address.
void sayTwinMissing(const TcpListener& main, int64_t port, const std::string& refused) {
    const auto twin = twinOf(*main);
    boost::system::error_code error;
    const auto local = main->local_endpoint(error);
    log::line("http: localhost is not the API's name on port " + std::to_string(port) + ": " + refused +
              "; requests that name localhost or " + (twin ? twin->address().to_string() : std::string("its twin")) +
              " are refused until the API starts again, and " + local.address().to_string() + " serves as ever");
}

}  // namespace

// One running server: its listeners, its connections and its routing table.
class ApiServer::Server : public std::enable_shared_from_this<ApiServer::Server> {
public:
    // It accepts on the port's sockets, which their owner (PortSockets) keeps
    // and stops. `twin`: the listener on the port's other loopback address,
    // or none.
    Server(TcpListener listener, TcpListener twin, Routes routes, int64_t port, ApiConnectionLimits limits)
        : listener_(std::move(listener)),
          twin_(std::move(twin)),
          routes_(std::move(routes)),
          port_(port),
          quota_(limits) {
        const auto place = SocketPlace::of(*listener_);
        // Unknown: loopback only, the narrowest reading.
        served_ =
            place ? place->endpoint() : tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port));
        auto held = place ? place->addresses() : std::vector{served_.address()};
        alone_ = ServedNames(held);
        boost::system::error_code error;
        const auto twinLocal = twin_ ? twin_->local_endpoint(error) : tcp::endpoint{};
        if (twin_ && !error) held.push_back(twinLocal.address());
        withTwin_ = ServedNames(std::move(held));
        twinHeld_ = twin_ != nullptr;
    }

    int64_t port() const { return port_; }
    asio::ip::address served() const { return served_.address(); }
    // Whether it serves without the loopback twin its address has.
    bool lacksTwin() const { return !twinHeld_ && twinOf(*listener_).has_value(); }
    // The names a request may give the API in Host now.
    const ServedNames& names() const { return twinHeld_ ? withTwin_ : alone_; }

    void start() {
        for (const auto& listener : {listener_, twin_}) {
            if (listener) spawnTask(listener->get_executor(), "http server", acceptLoop(shared_from_this(), listener));
        }
    }

    // From now on the accept loops' end is the stop's: the owner stops or
    // closes the sockets they wait on.
    void stopAccepting() { stopping_ = true; }

    // Ends the idle connections at once; requests in progress get until the
    // deadline, then their connections are closed too. Call after
    // stopAccepting, once the owner has stopped the sockets.
    void end(std::chrono::milliseconds deadline) {
        stopping_ = true;
        closeConnections(/*onlyIdle=*/true);
        {
            std::unique_lock lock(idleMutex_);
            idle_.wait_for(lock, deadline, [this] { return busy_ == 0; });
        }
        closeConnections(/*onlyIdle=*/false);
    }

private:
    struct Connection {
        beast::tcp_stream stream;
        std::atomic<bool> busy{false};
        explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    };

    void closeConnections(bool onlyIdle) {
        std::lock_guard lock(connectionsMutex_);
        for (const auto& connection : connections_) {
            if (onlyIdle && connection->busy) continue;
            asio::post(connection->stream.get_executor(), [connection] {
                boost::system::error_code ignored;
                connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                connection->stream.socket().close(ignored);
            });
        }
    }

    static asio::awaitable<void> acceptLoop(std::shared_ptr<Server> self, TcpListener listener) {
        auto accepting = acceptEach(
            listener,
            [self](tcp::socket socket, ConnectionId, std::shared_ptr<ConnectionPlace>) {
                return self->track(std::move(socket));
            },
            "http connection");
        const auto error = co_await std::move(accepting);
        if (self->stopping_) co_return;  // closed at stop
        log::line("http: accept: " + error.message());
        if (listener != self->twin_) co_return;
        // Whoever takes the twin's address next would answer `localhost`.
        self->twinHeld_ = false;
        // The owner's: it stops listening and stays bound, refusing, until
        // the owner lets it go.
        if (listener->is_open()) stopListeningExclusive(listener->native_handle());
    }

    asio::awaitable<void> track(tcp::socket socket) {
        auto connection = std::make_shared<Connection>(std::move(socket));
        {
            std::lock_guard lock(connectionsMutex_);
            connections_.insert(connection);
        }
        return serve(shared_from_this(), connection);
    }

    // Marks a request in progress for as long as it runs, however it ends:
    // a stop waits only for requests that are really still running.
    struct InProgress {
        Server& server;
        Connection& connection;
        InProgress(Server& s, Connection& c) : server(s), connection(c) {
            connection.busy = true;
            std::lock_guard lock(server.idleMutex_);
            ++server.busy_;
        }
        ~InProgress() {
            connection.busy = false;
            std::lock_guard lock(server.idleMutex_);
            if (--server.busy_ == 0) server.idle_.notify_all();
        }
        InProgress(const InProgress&) = delete;
        InProgress& operator=(const InProgress&) = delete;
    };

    // Closes and forgets a connection when its task ends, a fault included.
    struct ConnectionEnd {
        std::shared_ptr<Server> server;
        std::shared_ptr<Connection> connection;
        ~ConnectionEnd() {
            boost::system::error_code ignored;
            connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            connection->stream.socket().close(ignored);
            std::lock_guard lock(server->connectionsMutex_);
            server->connections_.erase(connection);
        }
    };

    static asio::awaitable<void> serve(std::shared_ptr<Server> self, std::shared_ptr<Connection> connection) {
        ConnectionEnd end{self, connection};
        // The client's account is asked once: a connection keeps its owner.
        const auto peer = peerOf(connection->stream.socket());
        if (!peer) co_return;
        // Past its share, other accounts' part or the total, a connection
        // is closed before it is read: it costs a descriptor for no longer
        // than that.
        auto place = self->quota_.take(peer->name, peer->own);
        if (!place) {
            proxy::logRefusedClient({}, "http: a connection of " + peer->name + " closed: " + place.error());
            co_return;
        }
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(kHeaderLimit);
            parser.body_limit(kBodyLimit);
            // One short deadline for the wait for a request and the whole of
            // it, from the accept or the last reply: a client that stalls,
            // trickles its bytes or sits on a kept-alive connection cannot
            // hold a connection and its task for long.
            const auto deadline = Timeouts::current().apiIdle;
            connection->stream.expires_after(deadline);
            Expected<RequestHeaders, UnreadHead> headers;
            auto reading = readRequest(connection->stream, buffer, parser, headers);
            const auto error = co_await std::move(reading);
            if (error) {
                if (auto refusal = refusalFor(error)) {
                    connection->stream.expires_after(deadline);
                    auto response = makeResponse(*refusal, 11, /*keepAlive=*/false, /*headOnly=*/false);
                    auto refusing = http::async_write(connection->stream, response, useTuple);
                    co_await std::move(refusing);
                }
                break;
            }
            // The handler may wait for the service as long as that takes.
            connection->stream.expires_never();
            auto request = parser.release();
            InProgress inProgress(*self, *connection);
            // Refused before any route runs: nothing is asked of the service
            // and no port is touched.
            const auto refusal = self->refusalBeforeRoute(*peer, request, headers);
            auto answering = self->answer(request, refusal);
            RouteResult result = co_await std::move(answering);
            // A refused client gets its reason, then the end of the
            // connection: it cannot keep it open asking again.
            const bool keepAlive = request.keep_alive() && !refusal && !self->stopping_;
            auto response = replyFor(result.reply, request.version(), keepAlive, request.method() == http::verb::head);
            connection->stream.expires_after(deadline);  // a client that never reads its reply
            auto writing = http::async_write(connection->stream, response, useTuple);
            auto [writeError, written] = co_await std::move(writing);
            if (result.afterReply) result.afterReply(result.reply);
            if (writeError || !keepAlive) break;
        }
    }

    // Why a request is refused before its route runs, as which refusal:
    // another account's (whatever it sent), a head HTTP does not allow, a
    // web page's. Nothing when its route may run.
    std::optional<EarlyRefusal> refusalBeforeRoute(const ConnectionPeer& peer,
                                                   const http::request<http::string_body>& request,
                                                   const Expected<RequestHeaders, UnreadHead>& headers) const {
        if (peer.refusal) return EarlyRefusal{Refusal::Forbidden, *peer.refusal};
        if (!headers) {
            const auto& unread = headers.error();
            return EarlyRefusal{unread.notImplemented ? Refusal::NotImplemented : Refusal::BadRequest, unread.reason};
        }
        if (auto page = webPageRefusal(*headers, names(), effectOf(request.target()))) {
            return EarlyRefusal{Refusal::Forbidden, std::move(*page)};
        }
        return std::nullopt;
    }

    // What the route a target names does; a path of no route is treated as
    // one that acts.
    RouteEffect effectOf(beast::string_view target) const {
        const std::string_view path(target.data(), std::min(target.size(), target.find('?')));
        const auto route = routes_.find(path);
        return route == routes_.end() ? RouteEffect::Acts : route->second.effect;
    }

    // `refusal`: why the request is refused, if it is.
    asio::awaitable<RouteResult> answer(const http::request<http::string_body>& request,
                                        const std::optional<EarlyRefusal>& refusal) {
        const std::string target(request.target());
        ApiRequest parsed;
        parsed.method = std::string(request.method_string());
        parsed.target = target;
        const auto question = target.find('?');
        parsed.path = target.substr(0, question);
        parsed.query = Query::parse(question == std::string::npos ? std::string_view{}
                                                                  : std::string_view(target).substr(question + 1));
        parsed.mode = replyMode(parsed.query);
        if (refusal) co_return RouteResult{refusalReply(parsed.mode, refusal->kind, refusal->reason), {}};
        auto route = routes_.find(parsed.path);
        if (route == routes_.end()) co_return RouteResult{{404, "404 page not found\n", kTextType}, {}};
        try {
            auto handling = route->second.handler(std::move(parsed));
            co_return co_await std::move(handling);
        } catch (const std::exception& e) {
            log::line(std::string("Recovered. Error:") + e.what());
        }
        co_return RouteResult{{200, "", kTextType}, {}};
    }

    TcpListener listener_;
    TcpListener twin_;
    Routes routes_;
    int64_t port_;
    tcp::endpoint served_;
    ServedNames alone_;     // what the API's own listener holds
    ServedNames withTwin_;  // and its twin
    std::atomic<bool> twinHeld_{false};
    ConnectionQuota quota_;
    std::atomic<bool> stopping_{false};
    // Requests in progress; a stop waits on `idle_` until there are none.
    std::mutex idleMutex_;
    std::condition_variable idle_;
    int busy_ = 0;
    std::mutex connectionsMutex_;
    std::set<std::shared_ptr<Connection>> connections_;
};

ApiServer& ApiServer::instance() {
    static auto* server = new ApiServer;
    return *server;
}

bool ApiServer::StartHTTP(int64_t port) {
    std::unique_lock lock(mutex_);
    // Asked again for the port it waits for (the window asking whether it
    // serves, after a format change): the wait goes on, said once already.
    if (!server_ && waitsFor_ != 0 && waitsFor_ == port) return false;
    // The same for a move of its port that waits while the API serves, or
    // waits to: it is tried on the retry tick.
    if (const auto to = movesTo(); to && to->port() == port && (server_ || waitsFor_ == port)) return false;
    const uint64_t attempt = ++attempts_;
    History::instance().initHistoryWirter();
    // Asked again where it serves already: nothing changes, nothing to say.
    const auto current = currentPlace();
    const auto wanted = listenEndpoint(listenAddress(port));
    const bool servesThere = server_ && current && wanted && *current == wanted.value();
    std::string refused;
    const bool placed = place(port, /*serve=*/true, refused);
    if (placed) {
        waitsFor_ = 0;
        // One line for the start: that it serves, or (failed's) why it does not.
        if (!servesThere) log::line("Start Http at port " + std::to_string(port));
    } else {
        failed(lock, port, attempt, refused, /*serve=*/true);
    }
    tellState();
    return placed;
}

void ApiServer::followAddressFormat() {
    std::unique_lock lock(mutex_);
    const auto current = currentPlace();
    if (!current) return;  // a start that waits for its port tries the current address each time
    const int64_t port = current->port();
    // Held where a start waits to serve it, or serving: it serves at the new
    // address. Held after a stop: it stays held there.
    const bool serve = server_ != nullptr || waitsFor_ == port;
    const auto wanted = listenEndpoint(listenAddress(port));
    if (wanted && wanted.value().address() == current->address() && (server_ || !serve)) {
        // Back where its sockets are: a move that waited waits no more.
        if (!why_.empty() && asked_ == port) {
            why_.clear();
            tellState();
        }
        return;
    }
    const uint64_t attempt = ++attempts_;
    // The address as the user reads it in the header, not the format's text.
    const std::string at = wanted ? proxy::endpointText(wanted.value()) : listenAddress(port);
    std::string refused;
    if (place(port, serve, refused)) {
        log::line("Start Http at port " + std::to_string(port) + " on " + at);
        if (serve) waitsFor_ = 0;
        tellState();
        return;
    }
    failed(lock, port, attempt, refused, serve);
    tellState();
}

std::string ApiServer::listenAddress(int64_t port) {
    return formatListenAddress(Settings::instance().portRange().addressFormat, port);
}

std::optional<tcp::endpoint> ApiServer::currentPlace() const {
    if (server_) return tcp::endpoint(server_->served(), static_cast<uint16_t>(server_->port()));
    if (!sockets_ || sockets_->state() == PortSockets::State::Gone) return std::nullopt;
    return sockets_->place();
}

std::optional<tcp::endpoint> ApiServer::movesTo() const {
    const auto current = currentPlace();
    if (!current) return std::nullopt;
    const auto wanted = listenEndpoint(listenAddress(current->port()));
    if (!wanted || wanted.value() == *current) return std::nullopt;
    return wanted.value();
}

void ApiServer::stopServing() {
    if (!server_) return;
    server_->stopAccepting();
    if (sockets_ && !runBlocking(sockets_->stopListening())) sockets_.reset();
    server_->end(stopDeadline_);
    server_.reset();
}

void ApiServer::letGo() {
    if (server_) server_->stopAccepting();
    if (sockets_) runBlocking(sockets_->letGo());
    sockets_.reset();
    if (server_) server_->end(stopDeadline_);
    server_.reset();
}

bool ApiServer::place(int64_t port, bool serve, std::string& why) {
    const std::string address = listenAddress(port);
    const auto wanted = listenEndpoint(address);
    if (!wanted) {
        why = wanted.error();
        return false;
    }
    auto current = currentPlace();
    // Serving there already: the sockets stay, serving or held from now on
    // (held, then serving again, to take its twin, which a start tries
    // once, or routes or limits set for a test).
    if (current && *current == wanted.value() && server_) {
        if (serve && !renewForTesting_ && !server_->lacksTwin()) {
            why_.clear();
            return true;
        }
        stopServing();
        renewForTesting_ = false;
        current = currentPlace();
    }
    // Held there: the very sockets listen again.
    if (current && *current == wanted.value()) {
        if (!serve) {
            why_.clear();
            return true;
        }
        takeTwin(port);
        why = serveHeld(address, port);
        return why.empty();
    }
    if (current && current->port() == port) return moveOnPort(address, port, serve, why);
    return moveToPort(address, port, serve, why);
}

bool ApiServer::moveOnPort(const std::string& address, int64_t port, bool serve, std::string& why) {
    // The owner's move: the old sockets stop listening and stay bound while
    // the new ones are bound (beside them, where the two overlap), and go
    // only once those are held and sealed, so no other account finds the
    // port without a socket of the core's. Requests in progress finish
    // meanwhile.
    if (server_) server_->stopAccepting();
    const MovedSockets moved = runBlocking(sockets_->move(address));
    if (server_) server_->end(stopDeadline_);
    server_.reset();
    if (!moved.sockets) {
        // Closed under the owner (the process ending): nothing is left.
        letGo();
        why = moved.why;
        return false;
    }
    if (moved.moved) {
        if (!serve) {
            why_.clear();
            return true;
        }
        why = serveHeld(address, port);
        return why.empty();
    }
    // The old sockets stay, the core's alone as the move left them: they
    // serve again where they take no client the new address would not.
    if (serve && moved.withinNew) serveHeld(proxy::endpointText(sockets_->place()), port);
    why = moved.why;
    return false;
}

bool ApiServer::moveToPort(const std::string& address, int64_t port, bool serve, std::string& why) {
    std::string twinRefused;
    auto held = holdPortTwinIfFree(address, twinRefused);
    if (!held) {
        why = held.error();
        return false;
    }
    auto sockets = std::make_shared<PortSockets>(held.value(), PortSockets::State::Held);
    if (serve) {
        if (std::string error = runBlocking(sockets->listen(address)); !error.empty()) {
            runBlocking(sockets->letGo());
            why = std::move(error);
            return false;
        }
        if (!twinRefused.empty()) sayTwinMissing(held.value().main, port, twinRefused);
    }
    // The new port is the API's before the old one goes.
    letGo();
    sockets_ = std::move(sockets);
    if (serve) {
        serveOn(port);
    } else {
        why_.clear();
    }
    return true;
}

std::string ApiServer::serveHeld(const std::string& address, int64_t port) {
    std::string error = runBlocking(sockets_->listen(address));
    if (error.empty()) serveOn(port);
    return error;
}

void ApiServer::takeTwin(int64_t port) {
    const PortListeners held = sockets_->sockets();
    if (!held || held.twin || !twinOf(*held.main)) return;
    if (std::string refused = runBlocking(sockets_->takeTwin()); !refused.empty()) {
        sayTwinMissing(held.main, port, refused);
    }
}

void ApiServer::serveOn(int64_t port) {
    const PortListeners listening = sockets_->sockets();
    server_ = std::make_shared<Server>(listening.main, listening.twin,
                                       routesForTesting_ ? *routesForTesting_ : endpointRoutes(), port,
                                       connectionLimits_);
    server_->start();
    why_.clear();
}

std::string ApiServer::failureLine(int64_t port, const std::string& why) const {
    const auto to = movesTo();
    if (!to) return apiNotServingLine(server_ ? server_->port() : 0, port, waitsFor_ == port, why);
    const std::string from = proxy::endpointText(*currentPlace());
    const std::string until = " until " + proxy::endpointText(*to) + " can be had: " + why;
    if (server_) return "The local API serves at " + from + until;
    return "The local API's port " + std::to_string(to->port()) + " stays at " + from + ", refusing," + until;
}

std::string ApiServer::withCause(std::unique_lock<std::mutex>& lock, int64_t port, const std::string& refused) {
    if (refused == refused_ && port == asked_ && !why_.empty()) return why_;
    lock.unlock();
    std::string why = withBusyPortCause(refused, port);
    lock.lock();
    return why;
}

void ApiServer::failed(std::unique_lock<std::mutex>& lock, int64_t port, uint64_t attempt, const std::string& refused,
                       bool serve) {
    std::string why = withCause(lock, port, refused);
    if (attempts_ != attempt) return;  // a later start, stop or move decides, and says so
    // With no API serving, another program may hold the port only for now
    // (another copy of the application, at start-up): the API comes up as
    // soon as the port is free instead of staying down for the whole run.
    if (serve && !server_ && isTcpPort(port)) waitsFor_ = port;
    log::line(failureLine(port, why));
    said(port, refused, std::move(why));
    if (serve) channel::SendHttpError("HTTP Start error");
    retryWhileAnyWaits(attempt);
}

void ApiServer::said(int64_t port, std::string refused, std::string why) {
    asked_ = port;
    refused_ = std::move(refused);
    why_ = std::move(why);
}

int64_t ApiServer::portToRetry() const {
    if (waitsFor_ != 0) return waitsFor_;
    const auto to = movesTo();
    return to ? to->port() : 0;
}

void ApiServer::retryWhileAnyWaits(uint64_t attempt) {
    if (portToRetry() != 0) spawnTask("StartHTTP once free", retryOnTick(attempt));
}

asio::awaitable<void> ApiServer::retryOnTick(uint64_t attempt) {
    RetrySchedule schedule;
    for (;;) {
        asio::steady_timer pause(co_await asio::this_coro::executor, Timeouts::current().heldPortRetry);
        co_await pause.async_wait(useTuple);
        schedule.nextRound();
        // A try waits for the lock and for the port's owner, which runs on
        // the loop: it runs off the loop.
        auto trying = asio::co_spawn(
            blockingPool(),
            [this, attempt, &schedule]() -> asio::awaitable<bool> { co_return tryAgain(attempt, schedule); },
            asio::use_awaitable);
        if (co_await std::move(trying)) co_return;
    }
}

bool ApiServer::tryAgain(uint64_t attempt, RetrySchedule& schedule) {
    std::unique_lock lock(mutex_);
    if (attempts_ != attempt) return true;  // a later start, stop or move decides
    const int64_t port = portToRetry();
    if (port == 0) return true;
    const bool startWaits = waitsFor_ == port;
    const std::string address = listenAddress(port);
    // An address the machine lacks is tried by none that waits for it (the
    // ports and the API alike) until one look a round finds it back.
    if (const auto wanted = listenEndpoint(address); wanted && !listenHostHere(wanted.value().address())) return false;
    if (server_ && !startWaits) {
        // A try of a move stops the API's listening for its moment and ends
        // its connections: none is made while another program's socket still
        // stands where the port would go. One that stays busy is looked at
        // on fewer rounds; the look runs off the lock.
        if (!schedule.due(port)) return false;
        lock.unlock();
        const bool taken = portsTakenWhereTheyMove({{port, address}}).contains(port);
        lock.lock();
        if (attempts_ != attempt) return true;
        if (taken) {
            schedule.stillBusy(port);
            return false;
        }
    }
    std::string refused;
    tries_.fetch_add(1);
    if (!place(port, /*serve=*/startWaits || server_ != nullptr, refused)) {
        schedule.stillBusy(port);
        // The wait was said when it began: who holds the port is looked up
        // again only when the kernel's answer changed, and a line said again
        // only when its cause did (another holder, say), not one per try.
        std::string why = withCause(lock, port, refused);
        if (attempts_ != attempt) return true;
        if (why != why_) log::line(failureLine(port, why));
        said(port, refused, std::move(why));
        tellState();
        return false;
    }
    waitsFor_ = 0;
    // One line; the window follows the state it is sent.
    if (startWaits) {
        log::line("Start Http at port " + std::to_string(port) + ": the port is free again");
    } else {
        log::line("The local API's port " + std::to_string(port) + " is at " + proxy::endpointText(*currentPlace()) +
                  " now, as the address format names");
    }
    tellState();
    return true;
}

void ApiServer::Stop() {
    std::lock_guard lock(mutex_);
    const uint64_t attempt = ++attempts_;
    waitsFor_ = 0;
    stopServing();
    // What a start before the stop did not get is no longer asked for; a
    // move that waits goes on, held.
    if (!movesTo()) why_.clear();
    retryWhileAnyWaits(attempt);
    tellState();
}

void ApiServer::releaseForTesting() {
    std::lock_guard lock(mutex_);
    ++attempts_;
    waitsFor_ = 0;
    why_.clear();
    letGo();
    tellState();
}

bool ApiServer::running() const {
    std::lock_guard lock(mutex_);
    return server_ != nullptr;
}

int64_t ApiServer::port() const {
    std::lock_guard lock(mutex_);
    return server_ ? server_->port() : 0;
}

std::string ApiServer::stateText() const {
    std::lock_guard lock(mutex_);
    return stateTextLocked();
}

std::string ApiServer::stateTextLocked() const {
    nlohmann::json state = stateContent();
    state["version"] = stateVersion_;
    return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json ApiServer::stateContent() const {
    nlohmann::json state;
    state["port"] = server_ ? server_->port() : 0;
    state["address"] =
        server_ ? proxy::endpointText(tcp::endpoint(server_->served(), static_cast<uint16_t>(server_->port())))
                : std::string();
    state["waits"] = server_ ? 0 : waitsFor_;
    state["why"] = why_;
    state["asked"] = why_.empty() ? 0 : asked_;
    const auto to = movesTo();
    state["movesFrom"] = to ? proxy::endpointText(*currentPlace()) : std::string();
    state["movesTo"] = to ? proxy::endpointText(*to) : std::string();
    return state;
}

void ApiServer::tellState() {
    std::string content = stateContent().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (content == told_) return;
    told_ = std::move(content);
    ++stateVersion_;
    channel::SendApiState(stateTextLocked());
}

void ApiServer::setRoutesForTesting(std::optional<Routes> routes) {
    std::lock_guard lock(mutex_);
    routesForTesting_ = std::move(routes);
    renewForTesting_ = true;
}

void ApiServer::setConnectionLimitsForTesting(ApiConnectionLimits limits) {
    std::lock_guard lock(mutex_);
    connectionLimits_ = limits;
    renewForTesting_ = true;
}

void ApiServer::setStopDeadlineForTesting(std::chrono::milliseconds deadline) {
    std::lock_guard lock(mutex_);
    stopDeadline_ = deadline;
}

}  // namespace zantaro::core::api_server
