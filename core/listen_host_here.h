// Whether the host of a listen address is one of this machine's addresses
// now, for what waits to be had there: the range's ports, ports a format
// change left behind, the local API. They all wait at the one address the
// format names, so the machine is looked at once a round of the retry tick
// for it (net::addressOnThisMachine), however many of them ask within the
// round, and what waits for a missing address tries no bind, seals nothing
// and looks up no holder until it is back.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>

namespace zantaro::core {

bool listenHostHere(const boost::asio::ip::address& host);

// Why a port at `host` cannot be had while it is not one of this machine's
// addresses: "198.51.100.254 is not one of this machine's addresses now";
// nothing while it is.
std::optional<std::string> listenHostMissing(const boost::asio::ip::address& host);

}  // namespace zantaro::core
