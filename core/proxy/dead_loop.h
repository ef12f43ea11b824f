// The loop check of the HTTP engine: a request whose destination is this very
// port on this machine would come back through the upstream to the same port,
// again and again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace zantaro::core::proxy {

// The IPv4 addresses of every network interface that is up, in text form.
// Interfaces whose addresses cannot be read are skipped.
std::vector<std::string> GetAllInterfaceAddr();

// Whether a destination whose host resolved to `resolved` is the machine that
// answers at `localHost` (the address the client reached the port at).
bool pointsHere(const std::string& localHost, const std::vector<std::string>& resolved,
                const std::vector<std::string>& interfaces);

// `localAddress` and `host` are "host:port". Only a destination with the same
// port number is resolved (the system resolver, given `resolveLimit`); a
// failed resolution is no loop.
boost::asio::awaitable<bool> IsDeadLoop(std::string localAddress, std::string host,
                                        std::chrono::milliseconds resolveLimit);

}  // namespace zantaro::core::proxy
