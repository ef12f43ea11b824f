// The clients of the road benchmark: each measurement runs the same way
// through a local port (as a SOCKS5 or an HTTP CONNECT client) and straight
// against the destination, so the figures can stand side by side.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zantaro::bench {

// Where a client goes: through the local port at `socksPort` to `name`, or
// (socksPort 0) straight to `destination`.
struct Route {
    uint16_t socksPort = 0;
    std::string name;
    boost::asio::ip::tcp::endpoint destination;
    // A SOCKS5 server that wants a login (the upstream itself, without the core).
    std::string user;
    std::string password;
    // Through the port as an HTTP proxy client (CONNECT) instead of SOCKS5.
    bool httpConnect = false;
};

inline Route straightTo(boost::asio::ip::tcp::endpoint destination) {
    return Route{0, {}, destination, {}, {}};
}
inline Route throughPort(uint16_t socksPort, std::string name, std::string user = {}, std::string password = {}) {
    return Route{socksPort, std::move(name), {}, std::move(user), std::move(password)};
}
inline Route throughHttpConnect(uint16_t port, std::string name) {
    return Route{port, std::move(name), {}, {}, {}, true};
}

// Bits per second of one stream: the bulk destination sends `bytes`.
double downloadBitsPerSecond(const Route& bulk, uint64_t bytes);
// Bits per second of one stream: the client sends `bytes` to the bulk destination.
double uploadBitsPerSecond(const Route& bulk, uint64_t bytes);
// Microseconds from the start of the connect to the first echoed byte, one
// connection after another.
std::vector<double> connectToFirstByte(const Route& echo, int samples);
// Seconds until `connections` clients, all at once, have each fetched
// `bytesEach` from the bulk destination; throws when one of them failed.
double concurrentFetch(const Route& bulk, int connections, size_t bytesEach);
// Bits per second of each of `streams` downloads running side by side: the
// bytes each got until the first of them had all of `bytes`, so a stream
// that hogs the shared path shows as a spread between them.
std::vector<double> parallelDownloadBitsPerSecond(const Route& bulk, int streams, uint64_t bytes);

}  // namespace zantaro::bench
