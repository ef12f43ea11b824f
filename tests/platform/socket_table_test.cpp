// The kernel's TCP tables as they are read, line by line.
#include "socket_table.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

namespace zantaro::net {
namespace {

namespace ip = boost::asio::ip;

// Builds the expected endpoint from text and a port, so each case below can give its port in the
// same hex the table line carries.
ip::tcp::endpoint at(const char* address, uint16_t port) {
    return {ip::make_address(address), port};
}

TEST(TcpTable, EachLineGivesItsSocketsEndStateAccountAndInode) {
    // One row per table line: v6 picks the address width the line is read with, and a local of
    // nullopt marks a line the parser must reject, for which the other fields go unchecked.
    const struct {
        const char* line;
        bool v6;
        std::optional<ip::tcp::endpoint> local;
        ip::tcp::endpoint remote;
        uint8_t state;
        uid_t uid;
        uint64_t inode;
    } cases[] = {
        {"   0: 0100007F:891F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 70746391 1 "
         "000000006ddd020e 100 0 0 10 0",
         false, at("127.0.0.1", 0x891F), at("0.0.0.0", 0), 0x0A, 1000, 70746391},
        {"  12: 0100007F:AF13 0100007F:C0B8 06 00000000:00000000 03:0000161F 00000000     0        0 0 3 "
         "000000001132efac",
         false, at("127.0.0.1", 0xAF13), at("127.0.0.1", 0xC0B8), 0x06, 0, 0},
        {"   3: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
         "00:00000000 00000000 65534        0 4242 1 0000000000000000 100 0 0 10 0",
         true, at("::1", 0x1F90), at("::", 0), 0x0A, 65534, 4242},
        {"   4: 0000000000000000FFFF00000100007F:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 "
         "00:00000000 00000000     0        0 77 1 0000000000000000 100 0 0 10 0",
         true, at("::ffff:127.0.0.1", 80), at("::", 0), 0x0A, 0, 77},
        // The header, and lines this reader cannot take.
        {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
         false,
         std::nullopt,
         {},
         0,
         0,
         0},
        {"   0: 0100007F:891F 00000000:0000 0A", false, std::nullopt, {}, 0, 0, 0},
        {"   0: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 1",
         false,
         std::nullopt,
         {},
         0,
         0,
         0},
        {"   0: 0100007F:891F 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 1",
         true,
         std::nullopt,
         {},
         0,
         0,
         0},
        {"", false, std::nullopt, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Besides the header, a line cut short after the state, a port with non-hex digits and the
        // empty line, an IPv4-width line read with v6 set is also rejected.
        const auto entry = parseTcpTableLine(c.line, c.v6);
        // Asserting first stops the loop before *c.local is read for a line the parser accepted
        // but the case expected it to reject.
        ASSERT_EQ(entry.has_value(), c.local.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->local, *c.local);
        EXPECT_EQ(entry->remote, c.remote);
        EXPECT_EQ(entry->state, c.state);
        EXPECT_EQ(entry->uid, c.uid);
        EXPECT_EQ(entry->inode, c.inode);
    }
}

}  // namespace
}  // namespace zantaro::net
