#include "bench_udp.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <stdexcept>

#include <poll.h>

namespace zantaro::bench {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// UDP ASSOCIATE for 0.0.0.0:0 on a control connection; the relay's address.
udp::endpoint associate(tcp::socket& control) {
    unsigned char reply[10];
    asio::write(control, asio::buffer("\x05\x01\x00", 3));
    asio::read(control, asio::buffer(reply, 2));
    asio::write(control, asio::buffer("\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    asio::read(control, asio::buffer(reply, 10));
    if (reply[1] != 0) throw std::runtime_error("UDP ASSOCIATE refused");
    return udp::endpoint(asio::ip::address_v4({reply[4], reply[5], reply[6], reply[7]}),
                         static_cast<unsigned short>(reply[8] << 8 | reply[9]));
}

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
    udp::socket socket(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket control(io);
    std::string datagram(payloadSize, 'u');
    udp::endpoint to = echo;
    if (socksPort != 0) {
        control.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), socksPort));
        to = associate(control);
        std::string header{"\x00\x00\x00\x03", 4};
        header.push_back(static_cast<char>(name.size()));
        header += name;
        header += std::string("\x00\x07", 2);
        datagram = header + datagram;
    }
    std::string answer(65536, '\0');
    UdpFigures figures;
    figures.firstDatagram = roundTrip(socket, to, datagram, answer);
    figures.roundTrips.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) figures.roundTrips.push_back(roundTrip(socket, to, datagram, answer));
    return figures;
}

}  // namespace zantaro::bench
