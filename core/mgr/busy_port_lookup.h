// Who holds busy ports, learnt where it costs the ports that serve nothing:
// on the blocking pool, with no lock of the registry held.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zantaro::core {

// Why each port is busy, as busyPortCausesOf says it (port_owner.h), in one
// look for them all. A walk of /proc grows with the machine's sockets: the
// caller holds no manager lock across it, and the event loop goes on.
boost::asio::awaitable<std::map<int64_t, std::string>> lookUpBusyPorts(std::set<int64_t> ports);

// The error with the port's cause where it can be learnt, as
// withBusyPortCause says it, learnt the same way.
boost::asio::awaitable<std::string> withBusyPortCauseOffLoop(std::string error, int64_t port);

}  // namespace zantaro::core
