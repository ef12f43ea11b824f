// The core's read of the service's configuration: which upstream protocol to
// use and whether the direct SOCKS5 path is off.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zantaro::core {

// Reads the service's configuration into the upstream flags; unless forced,
// at most once per read gate (30 minutes).
boost::asio::awaitable<void> RefreshAppConfig(bool force);
boost::asio::awaitable<void> DidSetAipInfo();

// The next unforced read waits a whole gate again.
void resetServiceConfigForTesting();

}  // namespace zantaro::core
