// Which account owns a TCP socket of this machine, as the kernel's socket
// tables in /proc/net (tcp, tcp6) name it: the answer of socket_owner.h for
// a kernel whose socket diagnostics cannot be loaded. Each question reads a
// whole table, so only a listener that asks rarely asks here.
#pragma once

#include "socket_owner.h"

#include <string>

namespace zantaro::net {

// The owner of the TCP socket of this machine whose own address is `self`
// and whose peer is `peer`, as tcpSocketOwner() answers it.
SocketOwner tcpSocketOwnerInTable(const boost::asio::ip::tcp::endpoint& self,
                                  const boost::asio::ip::tcp::endpoint& peer);

// Tests: the folder the tables are read from ("/proc/net" when empty); one
// without them makes every question fail.
void setSocketTableFolderForTesting(std::string folder);

}  // namespace zantaro::net
