// The kernel's tables of this machine's TCP sockets (/proc/net/tcp and
// tcp6), read whole: each socket's ends, state, account and inode. Listening
// sockets and connections are listed; a socket that is only bound is not.
// They answer what socket_owner.h asks of the socket diagnostics, for a
// kernel where those cannot be loaded, and name the listeners on a port.
// Each read is of every socket of the machine, so only a question asked
// rarely reads them.
#pragma once

#include "socket_owner.h"

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::net {

struct TcpTableEntry {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;
    uint8_t state = 0;  // the kernel's TCP state: 0x0A is LISTEN, 0x06 TIME_WAIT
    uid_t uid = 0;
    uint64_t inode = 0;  // 0 for a socket no process holds any more

    bool listening() const { return state == 0x0A; }
};

// One line of a table as the kernel writes it; nothing for the header or a
// line this reader cannot take. IPv6 when `v6`.
std::optional<TcpTableEntry> parseTcpTableLine(std::string_view line, bool v6);

struct TcpTables {
    std::vector<TcpTableEntry> entries;  // IPv4's, then IPv6's
    bool read = false;                   // at least one table could be read
    int error = 0;                       // why one could not
};
TcpTables readTcpTables();

// The owner of the TCP socket of this machine whose own address is `self`
// and whose peer is `peer`, as tcpSocketOwner() answers it.
SocketOwner tcpSocketOwnerInTable(const boost::asio::ip::tcp::endpoint& self,
                                  const boost::asio::ip::tcp::endpoint& peer);

// Tests: the folder the tables are read from ("/proc/net" when empty); one
// without them makes every question fail.
void setSocketTableFolderForTesting(std::string folder);

}  // namespace zantaro::net
