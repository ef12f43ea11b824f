// The UDP client of the road benchmark: datagrams echoed one after another,
// through a SOCKS5 UDP association at a local port or straight to the echo.
#pragma once

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zantaro::bench {

struct UdpFigures {
    double firstDatagram = 0;        // µs; through a port it opens the association's tunnel
    std::vector<double> roundTrips;  // µs, each later datagram out and back
};

// Through the SOCKS5 port at `socksPort` to `name` (the upstream resolves it),
// or (socksPort 0) straight to `echo`. Throws when an answer does not come.
UdpFigures udpRoundTrips(uint16_t socksPort, const std::string& name, boost::asio::ip::udp::endpoint echo, int samples,
                         size_t payloadSize);

}  // namespace zantaro::bench
