// Packets sent in runs of equal-sized datagrams arrive as the same datagrams,
// whole and in order, whether the receiver takes them coalesced or one by one.
#include "proxy/udp_batch.h"
#include "support/loopback.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/udp.h>

#include <string>
#include <vector>

namespace zantaro::core::proxy {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

constexpr std::size_t kMaxPacket = 1452;

// Datagram `index` of `size` bytes: its number, then a pattern that depends on it.
std::string datagram(std::size_t index, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((index * 31 + i) % 251);
    if (size >= 2) {
        bytes[0] = static_cast<char>(index >> 8);
        bytes[1] = static_cast<char>(index & 0xFF);
    }
    return bytes;
}

struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    bool coalescedReceive;
};

std::vector<std::size_t> repeated(std::size_t size, std::size_t count) {
    return std::vector<std::size_t>(count, size);
}

// True when some datagram may join the one before it in a run: it is no
// longer than that one.
bool formsARun(const std::vector<std::size_t>& sizes) {
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        if (sizes[i] <= sizes[i - 1]) return true;
    }
    return false;
}

class UdpBatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(UdpBatchTest, EveryDatagramArrivesWholeAndInOrder) {
    const Case& test = GetParam();
    asio::io_context io;
    udp::socket receiver(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    receiver.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024));
    udp::socket sender(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    sender.connect(receiver.local_endpoint());

    // The kernel keeps a run whole or cuts it as it queues it, so the receiver
    // says which it wants before anything is sent.
    const UdpBatch coalescing(receiver.native_handle());
    const int gro = test.coalescedReceive ? 1 : 0;
    const bool groSet = ::setsockopt(receiver.native_handle(), IPPROTO_UDP, UDP_GRO, &gro, sizeof gro) == 0;

    UdpBatch sending(sender.native_handle());
    PacketRuns runs(sending);
    for (std::size_t i = 0; i < test.sizes.size(); ++i) {
        const std::string bytes = datagram(i, test.sizes[i]);
        ASSERT_LE(bytes.size(), runs.room());
        std::copy(bytes.begin(), bytes.end(), runs.next());
        ASSERT_TRUE(runs.add(bytes.size(), kMaxPacket));
    }
    ASSERT_TRUE(runs.finish());

    std::vector<std::string> arrived;
    std::vector<unsigned char> buffer(65536);
    bool cameAsARun = false;
    while (arrived.size() < test.sizes.size() && test::readable(receiver.native_handle(), 2s)) {
        const auto received = coalescing.receive(asio::buffer(buffer));
        ASSERT_FALSE(received.error) << received.error.message();
        if (!test.coalescedReceive) {
            EXPECT_EQ(received.segment, received.bytes);
        }
        cameAsARun = cameAsARun || received.segment < received.bytes;
        for (std::size_t offset = 0; offset < received.bytes; offset += received.segment) {
            const std::size_t size = std::min(received.segment, received.bytes - offset);
            arrived.emplace_back(reinterpret_cast<const char*>(buffer.data() + offset), size);
        }
    }

    // A kernel without UDP GRO hands every datagram over alone.
    if (test.coalescedReceive && groSet && formsARun(test.sizes)) {
        EXPECT_TRUE(cameAsARun) << "no receive took more than one datagram";
    }
    ASSERT_EQ(arrived.size(), test.sizes.size());
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        EXPECT_EQ(arrived[i], datagram(i, test.sizes[i])) << "datagram " << i;
    }
}

std::vector<std::size_t> mixed() {
    return {1200, 1200, 1200, 500, 1200, 1300, 1300, 80, 1452, 1452, 1452, 30, 1452};
}

std::vector<std::size_t> growing() {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 100; size <= 1400; size += 100) sizes.push_back(size);
    return sizes;
}

INSTANTIATE_TEST_SUITE_P(Runs, UdpBatchTest,
                         ::testing::Values(Case{"OneSmall", {42}, true}, Case{"OneSmallAlone", {42}, false},
                                           // More than one run holds: the kernel's limits cut them.
                                           Case{"ManyFull", repeated(kMaxPacket, 150), true},
                                           Case{"ManyFullAlone", repeated(kMaxPacket, 150), false},
                                           // A shorter datagram ends a run; a longer one starts the next.
                                           Case{"Mixed", mixed(), true}, Case{"MixedAlone", mixed(), false},
                                           Case{"Growing", growing(), true}, Case{"GrowingAlone", growing(), false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantaro::core::proxy
