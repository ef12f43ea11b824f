// Whether an address is one of this machine's now. A laptop that left a
// network no longer has the address it had there, and a socket bound there
// fails at once (EADDRNOTAVAIL) however often it is tried: what waits for a
// port at such an address waits for the address, not for a program, and is
// said so. Shared by the core and the application.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace zantaro::net {

// Whether a socket can be bound at `address` now: one of this machine's
// addresses, loopback's whole 127.0.0.0/8 or a wildcard. One socket bound
// at port 0 and closed; nothing that grows with the sockets of the machine.
bool addressOnThisMachine(const boost::asio::ip::address& address);

// "198.51.100.254 is not one of this machine's addresses now", as a busy
// port's cause reads (port_listeners.h).
std::string addressMissingCause(const boost::asio::ip::address& address);

// Looks made so far, for the tests that count them.
uint64_t machineAddressLooks();

}  // namespace zantaro::net
