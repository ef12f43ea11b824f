#include "listen_address.h"

#include "proxy/tcp_stream.h"
#include "runtime.h"
#include "utils/close_on_exec.h"
#include "utils/host_port.h"
#include "utils/ip_address.h"

#include <boost/asio/io_context.hpp>

namespace zantaro::core {

namespace ip = boost::asio::ip;

std::string formatListenAddress(std::string_view format, int64_t port) {
    std::string address;
    const std::string portText = std::to_string(port);
    size_t from = 0;
    for (;;) {
        const size_t found = format.find("%d", from);
        address.append(format.substr(from, found - from));
        if (found == std::string_view::npos) break;
        address += portText;
        from = found + 2;
    }
    return address;
}

Expected<ip::tcp::endpoint, std::string> listenEndpoint(std::string_view address) {
    auto split = splitHostPort(address.empty() ? std::string_view(":") : address);
    if (!split) return Unexpected{split.error()};
    const auto& [host, portText] = split.value();
    long long port = 0;
    if (!portText.empty()) {
        const auto parsed = parseDecimal(portText);
        if (!parsed || *parsed < 0 || *parsed > 0xFFFF) return Unexpected{"invalid port " + portText};
        port = *parsed;
    }
    if (host.empty()) return ip::tcp::endpoint(ip::address_v4::loopback(), static_cast<unsigned short>(port));

    if (const auto literal = ipLiteral(host)) return ip::tcp::endpoint(*literal, static_cast<unsigned short>(port));

    boost::asio::io_context io;
    ip::tcp::resolver resolver(io);
    boost::system::error_code error;
    auto results = resolver.resolve(host, portText, error);
    if (error || results.empty()) return Unexpected{"lookup " + host + ": " + error.message()};
    return results.begin()->endpoint();
}

namespace {

// No thread runs this context. A socket that is not listening yet reads as
// hung up, which wakes the loop watching it; a close that came while that
// loop still held the socket for the wake left the port taken for a moment
// after close had returned, and binding the same port again at once failed.
// Listeners are made here and handed to their loop once they listen.
boost::asio::io_context& unwatchedContext() {
    static auto* context = new boost::asio::io_context;  // outlives every listener, even at exit
    return *context;
}

}  // namespace

Expected<TcpListener, std::string> openListener(std::string_view address) {
    using tcp = ip::tcp;
    auto endpoint = listenEndpoint(address);
    if (!endpoint) return Unexpected{endpoint.error()};

    auto listener = std::make_shared<tcp::acceptor>(unwatchedContext());
    boost::system::error_code error = openCloseOnExec(*listener, endpoint.value().protocol());
    if (!error) listener->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) listener->bind(endpoint.value(), error);
    if (!error) listener->listen(boost::asio::socket_base::max_listen_connections, error);
    // On one of the connection loops, in turn, once it listens: a client
    // accepted there is served there, without a hand-off between threads.
    if (!error) error = proxy::moveSocket(*listener, Runtime::instance().connectionExecutor());
    if (error) {
        return Unexpected{"listen tcp " + std::string(address) + ": " + error.message()};
    }
    return listener;
}

}  // namespace zantaro::core
