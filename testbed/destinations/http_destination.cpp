/*
 * Serves HTTP/1.x requests on one accepted connection, logging each one and answering from a small
 * fixed set of paths. serveHttpDestination reads a request with Beast and turns it into a
 * RestRequest through toLogged, which cuts an absolute-form target down to path and query. It adds
 * that request to the shared RequestLog, builds the reply with answer and writes it. The loop
 * repeats while the reply keeps the connection alive, and otherwise closeGently ends it. The read
 * buffer lives across iterations, so bytes of a pipelined next request that were already read are
 * not lost.
 */
#include "testbed/destinations/http_destination.h"

#include "testbed/destinations/bulk_pattern.h"
#include "testbed/destinations/destinations.h"
#include "testbed/destinations/gentle_close.h"
#include "testbed/use_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <charconv>

namespace zantaro::testbed {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Caps /bytes/<n>. The whole body is resized inside a std::string before it is sent, so a count
// above 64 MiB gets 400 instead of a large allocation.
constexpr uint64_t MaxBytesAnswer = 64ULL * 1024 * 1024;  // built in memory: kept modest

// A proxy may pass the absolute form ("http://host/path"); the path is what counts.
std::string originForm(std::string_view target) {
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
        size_t slash = target.find('/', target.find("//") + 2);
        return slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
    }
    return std::string(target);
}

// Splits the origin-form target at the first '?'. For example, "/echo?x=1" gives path "/echo" and
// query "x=1", and without a '?' the query keeps its default. Headers are copied in the order
// Beast holds them, with duplicates kept.
RestRequest toLogged(const http::request<http::string_body>& message) {
    RestRequest request;
    request.method = std::string(message.method_string());
    std::string target = originForm(message.target());
    size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    request.body = message.body();
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return request;
}

// A path under this prefix is answered as the rest of it, and its connection
// stays open whatever the request's `Connection` asked, as some servers do.
constexpr std::string_view KeepOpenPrefix = "/keep-open";

// True for "/keep-open" and "/keep-open/...", but not for "/keep-openx", because the character
// after the prefix must be '/' or the end of the path.
bool keepsOpen(std::string_view path) {
    return path.substr(0, KeepOpenPrefix.size()) == KeepOpenPrefix &&
           (path.size() == KeepOpenPrefix.size() || path[KeepOpenPrefix.size()] == '/');
}

http::response<http::string_body> answer(const RestRequest& request, const http::request<http::string_body>& message) {
    http::response<http::string_body> response{http::status::ok, message.version()};
    response.set(http::field::server, "zantaro-testbed-destination");
    const bool keepOpen = keepsOpen(request.path);
    // With the prefix stripped, "/keep-open/echo" is answered as "/echo", and a bare "/keep-open"
    // becomes empty and then "/".
    std::string path = keepOpen ? request.path.substr(KeepOpenPrefix.size()) : request.path;
    if (path.empty()) path = "/";
    if (path == "/") {
        response.set(http::field::content_type, "text/plain");
        response.body() = HttpRootBody;
    } else if (path == "/echo") {
        nlohmann::ordered_json echo;
        echo["method"] = request.method;
        // The raw target is echoed, absolute form included, while the path used for routing came
        // from the origin form.
        echo["target"] = std::string(message.target());
        echo["headers"] = nlohmann::ordered_json::array();
        for (const auto& [name, value] : request.headers) echo["headers"].push_back({name, value});
        echo["body"] = request.body;
        response.set(http::field::content_type, "application/json");
        response.body() = echo.dump();
    } else if (path.rfind("/bytes/", 0) == 0) {
        std::string_view digits = std::string_view(path).substr(7);
        uint64_t count = 0;
        // from_chars must consume every character. "/bytes/12x", "/bytes/" with no digits and
        // "/bytes/-1" all fail and get 400, and so does a count that overflows uint64_t.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (error != std::errc{} || end != digits.data() + digits.size() || count > MaxBytesAnswer) {
            response.result(http::status::bad_request);
            response.body() = "bad byte count\n";
        } else {
            response.set(http::field::content_type, "application/octet-stream");
            response.body().resize(count);
            // The body is filled in place through a byte span over the string's storage, with the
            // pattern starting at offset 0.
            fillBulkPattern(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(response.body().data()), count));
        }
    } else {
        response.result(http::status::not_found);
        response.set(http::field::content_type, "text/plain");
        response.body() = "not found\n";
    }
    // This is set after every branch, so a 400 or 404 under the keep-open prefix also keeps the
    // connection. prepare_payload then sets Content-Length from the body.
    response.keep_alive(keepOpen || message.keep_alive());
    response.prepare_payload();
    return response;
}

}  // namespace

asio::awaitable<void> serveHttpDestination(asio::ip::tcp::socket socket, std::shared_ptr<RequestLog> log) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> message;
        // Tuple turns errors into values, so end of stream or a malformed request ends the
        // coroutine quietly instead of throwing.
        auto [readError, count] = co_await http::async_read(socket, buffer, message, Tuple);
        if (readError) co_return;
        RestRequest request = toLogged(message);
        log->add(request);
        auto response = answer(request, message);
        auto [writeError, written] = co_await http::async_write(socket, response, Tuple);
        if (writeError) co_return;
        // Only a reply that is not kept alive leads to a gentle close. A write error returns
        // without one.
        if (!response.keep_alive()) {
            co_await closeGently(socket);
            co_return;
        }
    }
}

}  // namespace zantaro::testbed
