/*
 * Checks the UDP side of the proxy wire format. It covers reading a client datagram's header,
 * building the command-3 request sent upstream, and the length-prefixed frames that carry
 * datagrams over a stream. It also covers the datagram written back to the client, scanning a
 * stream for the next frame, and choosing which client endpoint an association accepts. A frame is
 * two marker bytes and a 16-bit big-endian length; the scanner reports how many leading bytes it
 * dropped and whether a whole frame follows.
 */
#include "proxy/wire/udp_frame.h"
#include "proxy/udp_command.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

namespace zantaro::core::proxy {
namespace {

using test::bytes;
using test::hex;

// --- a client's datagram --------------------------------------------------------

TEST(UdpHeader, ReadsTheDestinationAndWhereThePayloadStarts) {
    // Two reserved bytes, a fragment byte, then an address record: 3 + 1 + 4 + 2 = 10 is where the
    // payload starts.
    const std::string datagram = bytes({0, 0, 0, 1, 192, 0, 2, 1, 0, 53}) + std::string(30, 'p');
    auto header = readUdpHeader(datagram);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header.value().frag, 0);
    EXPECT_EQ(Address(header.value().DstAddr), "192.0.2.1:53");
    EXPECT_EQ(header.value().payloadOffset, 10u);

    // Here 3 + 1 + 1 + 4 + 2 = 11 equals the datagram's whole length.
    auto named = readUdpHeader(bytes({0xAA, 0xBB, 1, 3, 4}) + "name" + bytes({0, 7}));
    ASSERT_TRUE(named);
    EXPECT_EQ(named.value().frag, 1);  // RSV is not looked at
    EXPECT_EQ(Address(named.value().DstAddr), "name:7");
    EXPECT_EQ(named.value().payloadOffset, 11u);  // an empty payload
}

struct BadHeaderCase {
    std::string label;
    std::string datagram;
    std::string error;
};

class BadUdpHeaders : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(BadUdpHeaders, AreNamed) {
    auto header = readUdpHeader(GetParam().datagram);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error(), GetParam().error);
}

// Fewer than three bytes is a short buffer. Once the fragment byte is present, any missing address
// byte is an unexpected EOF, and type 5 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUdpHeaders,
    ::testing::Values(BadHeaderCase{"empty", "", "short buffer"},
                      BadHeaderCase{"two_bytes", bytes({0, 0}), "short buffer"},
                      BadHeaderCase{"no_atyp", bytes({0, 0, 0}), "unexpected EOF"},
                      BadHeaderCase{"unknown_atyp", bytes({0, 0, 0, 5, 1, 2}), "unrecognized address type"},
                      BadHeaderCase{"short_ipv4", bytes({0, 0, 0, 1, 1, 2, 3, 4, 0}), "unexpected EOF"},
                      BadHeaderCase{"short_ipv6", bytes({0, 0, 0, 4}) + std::string(15, '\0'), "unexpected EOF"},
                      BadHeaderCase{"short_name", bytes({0, 0, 0, 3, 10}) + "abc", "unexpected EOF"}),
    [](const auto& info) { return info.param.label; });

// --- what goes upstream and back ----------------------------------------------------

TEST(UpstreamRequest, NamesTheFlowsDestinationAsItCame) {
    address ip;
    ip.IP = bytes({192, 0, 2, 1});
    ip.Port = 53;
    // Command 3 and a zero byte, then the flow's address; 0xC0 is 192 and 0x35 is port 53.
    EXPECT_EQ(hex(writeRequestConnect(ip).value()), hex(bytes({5, 3, 0, 1, 0xC0, 0, 2, 1, 0, 0x35})));
    address name;
    name.Name = "udp-echo.testbed";
    name.Port = 7;
    EXPECT_EQ(writeRequestConnect(name).value(), bytes({5, 3, 0, 3, 16}) + "udp-echo.testbed" + bytes({0, 7}));
    name.Name = std::string(256, 'n');
    // A 256-byte name cannot fit its one length byte.
    EXPECT_EQ(writeRequestConnect(name).error(), "string too long");
}

TEST(Frames, CarryTheLengthBigEndian) {
    std::string out;
    // After the marker bytes, 30 is written as 0x00 0x1E, so the frame is 4 + 30 = 34 bytes. 65535
    // fills the length field, and an empty payload leaves only the header.
    packUdp(out, std::string(30, 'p'));
    EXPECT_EQ(hex(out.substr(0, 4)), hex(bytes({0x0A, 0x06, 0x00, 0x1E})));
    EXPECT_EQ(out.size(), 34u);
    out.clear();
    packUdp(out, std::string(65535, 'p'));
    EXPECT_EQ(hex(out.substr(0, 4)), hex(bytes({0x0A, 0x06, 0xFF, 0xFF})));
    out.clear();
    packUdp(out, "");
    EXPECT_EQ(hex(out), hex(bytes({0x0A, 0x06, 0, 0})));
}

TEST(ReplyDatagrams, StartWithTheFlowsDestination) {
    address ip;
    ip.IP = bytes({192, 0, 2, 1});
    ip.Port = 53;
    std::string out;
    // No error is returned; the output is two zero bytes, fragment 0, the address, then the
    // payload.
    ASSERT_FALSE(packDatagram(out, ip, bytes({0xAB, 0xCD})));
    EXPECT_EQ(hex(out), hex(bytes({0, 0, 0, 1, 0xC0, 0, 2, 1, 0, 0x35, 0xAB, 0xCD})));
}

struct ScanCase {
    std::string label;
    std::string bytes;
    size_t skipped;
    bool complete;
    size_t payloadSize;
};

class FrameScanning : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FrameScanning, FindsFramesBehindAnythingElse) {
    const auto& c = GetParam();
    const auto scan = scanFrame(c.bytes);
    EXPECT_EQ(scan.skipped, c.skipped);
    EXPECT_EQ(scan.complete, c.complete);
    if (c.complete) {
        EXPECT_EQ(scan.payloadSize, c.payloadSize);
    }
}

// Start bytes 0x0A, 0x0F and 0xEE count only when followed by 6; any other partner is dropped
// along with the start byte. In start_eats_start the second 0x0A goes as a partner, and the
// leftover bytes are skipped too, six in all. A start byte at the end is kept, and an unfinished
// frame skips nothing.
INSTANTIATE_TEST_SUITE_P(Cases, FrameScanning,
                         ::testing::Values(ScanCase{"plain", bytes({0x0A, 6, 0, 2, 0xAB, 0xCD}), 0, true, 2},
                                           ScanCase{"marker_0f", bytes({0x0F, 6, 0, 1, 0xAB}), 0, true, 1},
                                           ScanCase{"marker_ee", bytes({0xEE, 6, 0, 2, 0xAB, 0xCD}), 0, true, 2},
                                           ScanCase{"empty_payload", bytes({0xEE, 6, 0, 0}), 0, true, 0},
                                           ScanCase{"junk_first", bytes({1, 2, 0x0A, 6, 0, 1, 9}), 2, true, 1},
                                           // A start byte with the wrong partner is skipped with it.
                                           ScanCase{"wrong_tag", bytes({0x0A, 7, 0x0A, 6, 0, 1, 9}), 2, true, 1},
                                           ScanCase{"start_eats_start", bytes({0x0A, 0x0A, 6, 0, 1, 9}), 6, false, 0},
                                           ScanCase{"nothing", "", 0, false, 0},
                                           ScanCase{"junk_only", bytes({1, 2, 3}), 3, false, 0},
                                           ScanCase{"start_alone", bytes({5, 0x0A}), 1, false, 0},
                                           ScanCase{"half_header", bytes({0x0A, 6, 0}), 0, false, 0},
                                           ScanCase{"half_payload", bytes({0x0A, 6, 0, 3, 1, 2}), 0, false, 0}),
                         [](const auto& info) { return info.param.label; });

// --- whom an association hears ------------------------------------------------------

TEST(UdpClientEndpoint, IsTheHostOfTheTcpConnectionAtTheNamedPort) {
    const auto loopback = asio::ip::make_address("127.0.0.1");
    using endpoint = asio::ip::udp::endpoint;
    address any;
    any.IP = bytes({0, 0, 0, 0});
    // An all-zero IPv4 or IPv6 address stands for the TCP peer's host, with the port from the
    // request.
    EXPECT_EQ(udpClientEndpoint(any, loopback), endpoint(loopback, 0));
    address anyV6;
    anyV6.IP = std::string(16, '\0');
    EXPECT_EQ(udpClientEndpoint(anyV6, loopback), endpoint(loopback, 0));
    address portOnly = any;
    portOnly.Port = 5000;
    EXPECT_EQ(udpClientEndpoint(portOnly, loopback), endpoint(loopback, 5000));
    address same;
    same.IP = bytes({127, 0, 0, 1});
    same.Port = 5000;
    // An IPv4-mapped peer matches the plain IPv4 address and yields a plain IPv4 endpoint.
    EXPECT_EQ(udpClientEndpoint(same, asio::ip::make_address("::ffff:127.0.0.1")), endpoint(loopback, 5000));
    address elsewhere;
    elsewhere.IP = bytes({192, 0, 2, 1});
    elsewhere.Port = 53;
    // Any other address, even another loopback one, or a name gives no endpoint.
    EXPECT_FALSE(udpClientEndpoint(elsewhere, loopback));
    address otherLoopback;
    otherLoopback.IP = bytes({127, 0, 0, 2});
    EXPECT_FALSE(udpClientEndpoint(otherLoopback, loopback));
    address name;
    name.Name = "localhost";
    EXPECT_FALSE(udpClientEndpoint(name, loopback));
}

}  // namespace
}  // namespace zantaro::core::proxy
