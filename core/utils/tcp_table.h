// The kernel's tables of this machine's TCP sockets (/proc/net/tcp and
// /proc/net/tcp6), read whole: each socket's own end, state, account and
// inode. Listening sockets and connections are listed; a socket that is only
// bound is not.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zantaro::core {

struct TcpTableEntry {
    boost::asio::ip::tcp::endpoint local;
    uint8_t state = 0;  // the kernel's TCP state: 10 (0x0A) is LISTEN
    uid_t uid = 0;
    uint64_t inode = 0;  // 0 for a socket no process holds any more

    bool listening() const { return state == 0x0A; }
};

// Every TCP socket the tables list, IPv4 and IPv6.
std::vector<TcpTableEntry> readTcpTables();

// One line of a table as the kernel writes it; nothing for the header or a
// line it cannot read. IPv6 when `v6`.
std::optional<TcpTableEntry> parseTcpTableLine(std::string_view line, bool v6);

}  // namespace zantaro::core
