// The places tunnels lead to, all on loopback:
//   echo      TCP: every byte comes back; a half-close is answered with one.
//   http      HTTP/1.1: "/" answers HttpRootBody; "/echo" answers the request
//             it got as JSON; "/bytes/<n>" answers n bulk-pattern bytes (n up to 64 MiB);
//             "/keep-open/<path>" answers as "/<path>" and keeps the connection
//             open even when the request asked to close it.
//   bulk      TCP: the line "SEND <n>\n" gets n pattern bytes and a half-close;
//             "RECV <n>\n" then n pattern bytes gets "OK <n>\n" (or
//             "BAD <offset>\n" at the first wrong byte).
//   udp echo  UDP: every datagram comes back to its sender.
#pragma once

#include "testbed/rest/request_log.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <memory>

namespace zantaro::testbed {

inline constexpr const char* HttpRootBody = "zantaro testbed http destination\n";

struct DestinationPorts {
    uint16_t echo = 0;
    uint16_t http = 0;
    uint16_t bulk = 0;
    uint16_t udpEcho = 0;
};

class Destinations {
public:
    Destinations(const boost::asio::any_io_executor& executor, const boost::asio::ip::address& address,
                 const DestinationPorts& ports);
    ~Destinations();

    void start();
    // Drops the sockets (before their loop goes); the addresses and the log stay readable.
    void release();

    boost::asio::ip::tcp::endpoint echo() const { return echo_; }
    boost::asio::ip::tcp::endpoint http() const { return http_; }
    boost::asio::ip::tcp::endpoint bulk() const { return bulk_; }
    boost::asio::ip::udp::endpoint udpEcho() const { return udpEcho_; }

    // Every request the HTTP destination received, as it arrived.
    RequestLog& httpLog() { return *httpLog_; }

private:
    struct Listeners;
    std::shared_ptr<Listeners> listeners_;
    std::shared_ptr<RequestLog> httpLog_;
    boost::asio::ip::tcp::endpoint echo_;
    boost::asio::ip::tcp::endpoint http_;
    boost::asio::ip::tcp::endpoint bulk_;
    boost::asio::ip::udp::endpoint udpEcho_;
};

}  // namespace zantaro::testbed
