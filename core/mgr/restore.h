// Re-creates the forwards saved in the data file.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zantaro::core {

// Always ends with the restoreCompleted packet, also when the file is
// missing or unreadable, so the application never waits for it in vain.
boost::asio::awaitable<void> RestoreData();

// Brings back the forwards that wait for their port (a restore's, or a
// move's to a new address) once each port is free, tried on a short tick.
boost::asio::awaitable<void> RetryWaitingForwards();

}  // namespace zantaro::core
