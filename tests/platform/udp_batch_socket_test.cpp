// Runs of datagrams sent to a peer named with each call (the QUIC server's
// unconnected socket) arrive whole, in order, and each with its sender's
// address, from IPv4 and IPv6 peers alike; an empty socket says would_block.
// The connected form, with the QUIC client's run builder, is covered by the
// core's own test.
#include "support/loopback.h"
#include "udp_batch_socket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/udp.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zantaro::net {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// Datagram `index` of sender `sender`, `size` bytes: both numbers, then a
// pattern that depends on them.
std::string datagram(char sender, std::size_t index, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((index * 31 + i + sender) % 251);
    bytes[0] = sender;
    bytes[1] = static_cast<char>(index);
    return bytes;
}

struct Case {
    const char* name;
    const char* loopback;
    bool coalescedReceive;
};

class UdpBatchSocketTest : public ::testing::TestWithParam<Case> {
protected:
    // A bound, non-blocking socket, or none where the address family is missing.
    std::optional<udp::socket> open() {
        udp::socket socket(io_);
        boost::system::error_code error;
        const udp::endpoint local(asio::ip::make_address(GetParam().loopback), 0);
        socket.open(local.protocol(), error);
        if (!error) socket.bind(local, error);
        if (error) return std::nullopt;
        socket.non_blocking(true);
        return socket;
    }

    asio::io_context io_;
};

TEST_P(UdpBatchSocketTest, RunsFromTwoPeersArriveWholeInOrderAndWithTheirSender) {
    const Case& test = GetParam();
    auto receiver = open();
    auto first = open();
    auto second = open();
    if (!receiver || !first || !second) GTEST_SKIP() << test.loopback << " is not available here";
    receiver->set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024));

    // The kernel keeps a run whole or cuts it as it queues it, so the receiver
    // says which it wants before anything is sent.
    const UdpBatchSocket receiving(receiver->native_handle());
    const int gro = test.coalescedReceive ? 1 : 0;
    ::setsockopt(receiver->native_handle(), IPPROTO_UDP, UDP_GRO, &gro, sizeof gro);

    // Each peer sends one run: equal datagrams but a shorter last one.
    constexpr std::size_t kSegment = 1200;
    const std::vector<std::size_t> sizes{kSegment, kSegment, kSegment, kSegment, 300};
    const udp::endpoint to = receiver->local_endpoint();
    std::map<udp::endpoint, char> senders;
    for (const auto& [socket, name] : {std::pair{&*first, 'A'}, std::pair{&*second, 'B'}}) {
        senders[socket->local_endpoint()] = name;
        std::string run;
        for (std::size_t i = 0; i < sizes.size(); ++i) run += datagram(name, i, sizes[i]);
        UdpBatchSocket sending(socket->native_handle());
        const auto sent = sending.send(asio::buffer(run), kSegment, &to);
        ASSERT_FALSE(sent.error) << sent.error.message();
        ASSERT_EQ(sent.bytes, run.size());
    }

    std::map<char, std::vector<std::string>> arrived;
    std::vector<unsigned char> buffer(65536);
    std::size_t count = 0;
    while (count < 2 * sizes.size() && test::readable(receiver->native_handle(), 2s)) {
        udp::endpoint from;
        const auto received = receiving.receive(asio::buffer(buffer), &from);
        ASSERT_FALSE(received.error) << received.error.message();
        ASSERT_TRUE(senders.contains(from)) << "unknown sender " << from;
        for (std::size_t offset = 0; offset < received.bytes; offset += received.segment, ++count) {
            const std::size_t size = std::min(received.segment, received.bytes - offset);
            arrived[senders[from]].emplace_back(reinterpret_cast<const char*>(buffer.data() + offset), size);
        }
    }

    for (const char name : {'A', 'B'}) {
        ASSERT_EQ(arrived[name].size(), sizes.size()) << "from " << name;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(arrived[name][i], datagram(name, i, sizes[i])) << "datagram " << i << " from " << name;
        }
    }
}

TEST_P(UdpBatchSocketTest, AnEmptySocketSaysWouldBlockAndLeavesTheSenderAlone) {
    auto receiver = open();
    if (!receiver) GTEST_SKIP() << GetParam().loopback << " is not available here";
    const UdpBatchSocket receiving(receiver->native_handle());
    std::vector<unsigned char> buffer(2048);
    const udp::endpoint untouched(asio::ip::make_address(GetParam().loopback), 9);
    udp::endpoint from = untouched;
    const auto received = receiving.receive(asio::buffer(buffer), &from);
    EXPECT_EQ(received.error, asio::error::would_block);
    EXPECT_EQ(received.bytes, 0u);
    EXPECT_EQ(from, untouched);
}

INSTANTIATE_TEST_SUITE_P(Peers, UdpBatchSocketTest,
                         ::testing::Values(Case{"Ipv4Coalesced", "127.0.0.1", true},
                                           Case{"Ipv4Alone", "127.0.0.1", false},
                                           Case{"Ipv6Coalesced", "::1", true}, Case{"Ipv6Alone", "::1", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantaro::net
