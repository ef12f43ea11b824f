/*
 * Serves HTTP/1.1 with Boost.Beast coroutines. start spawns acceptLoop, which spawns serve for
 * each accepted socket, and serve reads requests one at a time, turns each into a RestRequest and
 * awaits answer for the reply. answer logs calls to the service, looks up the route, applies any
 * scripted REST rule to service-scope routes and otherwise runs the handler. Each coroutine holds
 * shared_from_this, so the server must be owned by a shared_ptr before start, and it stays alive
 * while connections run.
 */
#include "testbed/rest/rest_server.h"

#include "testbed/rest/envelope.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace zantaro::testbed {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// 16 MiB, or 16777216 bytes; a larger body gets a 413 reply and the connection closes.
constexpr size_t BodyLimit = 16 * 1024 * 1024;
// A scripted hang lasts until the testbed stops; an hour stands for "forever".
constexpr auto HangTime = std::chrono::hours(1);

// The target splits at the first '?': "/a?x=1?y" gives the path "/a" and the query "x=1?y".
RestRequest toRestRequest(const http::request<http::string_body>& message) {
    RestRequest request;
    request.method = std::string(message.method_string());
    std::string_view target = message.target();
    size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
    request.body = message.body();
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return request;
}

asio::awaitable<void> sleepFor(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(Tuple);
}

}  // namespace

RestServer::RestServer(asio::any_io_executor executor, const tcp::endpoint& endpoint,
                       std::shared_ptr<const Router> router, Faults& faults, RequestLog& log)
    : acceptor_(executor, endpoint),
      port_(acceptor_.local_endpoint().port()),
      router_(std::move(router)),
      faults_(faults),
      log_(log) {}

void RestServer::start() {
    asio::co_spawn(acceptor_.get_executor(), acceptLoop(), asio::detached);
}

asio::awaitable<void> RestServer::acceptLoop() {
    auto self = shared_from_this();
    for (;;) {
        auto [error, socket] = co_await acceptor_.async_accept(Tuple);
        // operation_aborted means the acceptor was cancelled or closed, which ends the loop. Other
        // accept errors are skipped, so one failure does not stop listening.
        if (error == asio::error::operation_aborted) co_return;
        if (error) continue;
        asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> RestServer::serve(tcp::socket socket) {
    auto self = shared_from_this();
    // The buffer outlives each parser because it may already hold bytes of the next pipelined
    // request.
    boost::beast::flat_buffer buffer;
    for (;;) {
        // A new parser is made for each request, since a Beast parser handles a single message.
        http::request_parser<http::string_body> parser;
        parser.body_limit(BodyLimit);
        auto [readError, readBytes] = co_await http::async_read(socket, buffer, parser, Tuple);
        if (readError) {
            if (readError == http::error::body_limit) {
                // 11 means HTTP/1.1. The connection ends after this reply whatever the write
                // returns.
                http::response<http::string_body> tooLarge{http::status::payload_too_large, 11};
                tooLarge.set(http::field::connection, "close");
                tooLarge.prepare_payload();
                co_await http::async_write(socket, tooLarge, Tuple);
            }
            co_return;
        }
        const auto& message = parser.get();
        bool keepAlive = message.keep_alive();
        unsigned version = message.version();

        RestResponse reply = co_await answer(toRestRequest(message));

        // The reply echoes the request's HTTP version and keep-alive choice. A write error, or a
        // request without keep-alive, ends the connection.
        http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
        response.set(http::field::server, "zantaro-testbed");
        response.set(http::field::content_type, reply.contentType);
        response.keep_alive(keepAlive);
        response.body() = std::move(reply.body);
        response.prepare_payload();
        auto [writeError, written] = co_await http::async_write(socket, response, Tuple);
        if (writeError || !keepAlive) co_return;
    }
}

asio::awaitable<RestResponse> RestServer::answer(RestRequest request) {
    bool control = Router::isControlPath(request.path);
    // Logging happens before the route lookup, so service calls to unknown paths are recorded too;
    // control paths never are.
    if (!control) log_.add(request);
    const Route* route = router_->find(request.method, request.path);
    if (!route) {
        // An unknown method and path pair gets a 404 in envelope form, and no fault rules apply to
        // it.
        co_return envelopeError(404, "Cannot " + request.method + " " + request.path);
    }
    if (route->scope == RouteScope::Service) {
        if (auto rule = faults_.takeRestRule(request.path)) {
            // The delay applies before any kind, including Normal, which then falls through to the
            // real handler.
            if (rule->delay.count() > 0) co_await sleepFor(rule->delay);
            switch (rule->kind) {
                case RestRule::Kind::Normal:
                    break;
                case RestRule::Kind::EnvelopeError:
                    co_return envelopeError(rule->status, rule->message);
                case RestRule::Kind::RawBody:
                    co_return RestResponse{rule->status, rule->contentType, rule->body};
                case RestRule::Kind::Hang:
                    // Sleeps for an hour and then answers 504, unless the testbed stops first.
                    co_await sleepFor(HangTime);
                    co_return envelopeError(504, "hung");
            }
        }
    }
    try {
        co_return route->handler(request);
    } catch (const std::exception& error) {
        co_return envelopeError(500, std::string("testbed route failed: ") + error.what());
    }
}

}  // namespace zantaro::testbed
