// Why "/api/set_port_range" could not have every port of a range, in the
// words the settings screen uses for each port.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zantaro::core::api_server {

// "Port 20500 can not be used: held by nginx (pid 812)". Ports of one cause
// go together ("Ports 20500-20509, 20512 can not be used: held by ..."), the
// causes in the order of their first port, the first few of them; a port
// whose cause is not known is said without one. Empty for no port.
std::string rangeRefusalReason(const std::set<int64_t>& ports, const std::map<int64_t, std::string>& causes);

}  // namespace zantaro::core::api_server
