/*
 * Times UDP datagrams echoed back, either from a loopback socket straight to the echo or through a
 * SOCKS5 UDP association, whose relay endpoint replaces the destination and whose datagrams carry
 * a header naming the target. udpRoundTrips chooses the socket and the destination once, then
 * calls roundTrip for a first datagram and for `samples` more. The association must stay alive
 * across every send, because its control connection keeps the relay open.
 */
#include "bench_udp.h"

#include "support/socks5_udp_client.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

#include <poll.h>

namespace zantaro::bench {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// Waits in poll rather than in receive, so a lost datagram ends the run with an exception after 5
// s instead of blocking forever; the size check compares with the datagram as sent, header
// included.
double roundTrip(udp::socket& socket, const udp::endpoint& to, const std::string& datagram, std::string& answer) {
    const auto began = Clock::now();
    socket.send_to(asio::buffer(datagram), to);
    pollfd waiting{socket.native_handle(), POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1) throw std::runtime_error("no UDP answer within 5 s");
    const size_t count = socket.receive(asio::buffer(answer));
    if (count != datagram.size()) throw std::runtime_error("UDP answer of the wrong size");
    return std::chrono::duration<double, std::micro>(Clock::now() - began).count();
}

}  // namespace

UdpFigures udpRoundTrips(uint16_t socksPort, const std::string& name, udp::endpoint echo, int samples,
                         size_t payloadSize) {
    asio::io_context io;
    udp::socket direct(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::string datagram(payloadSize, 'u');
    udp::endpoint to = echo;
    std::optional<test::UdpAssociate> association;  // its control connection keeps the relay open
    if (socksPort != 0) {
        association = test::socks5Associate(io, socksPort);
        if (!association) throw std::runtime_error("UDP ASSOCIATE refused");
        to = association->relay;
        // The payload is wrapped only on the port path, so the datagram sent and the size expected
        // back both include the SOCKS5 header.
        datagram = test::udpToName(name, 7, datagram);
    }
    udp::socket& socket = association ? association->socket : direct;
    // 65536 bytes can hold any UDP datagram, so receive does not truncate an answer.
    std::string answer(65536, '\0');
    UdpFigures figures;
    figures.firstDatagram = roundTrip(socket, to, datagram, answer);
    figures.roundTrips.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) figures.roundTrips.push_back(roundTrip(socket, to, datagram, answer));
    return figures;
}

}  // namespace zantaro::bench
