// Re-creates the forwards saved in the data file. A forward whose port
// another program holds waits for it (see port_retry.h).
#pragma once

#include "mgr/proxy_config.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace zantaro::core {

// A saved record made to run again: its instance and its record, with fresh
// refresh bookkeeping, listening where the current address format says.
struct Comeback {
    bool running = false;
    // The port could not be listened on: a matter of the port, not of the record.
    bool portHeld = false;
    // It took the place it had kept while it waited for its port.
    bool replacedWaiting = false;
    std::string error;
};
boost::asio::awaitable<Comeback> bringBack(const ProxyConfig& record);

// Always ends with the restoreCompleted packet, also when the file is
// missing or unreadable, so the application never waits for it in vain.
boost::asio::awaitable<void> RestoreData();

}  // namespace zantaro::core
