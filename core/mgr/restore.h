// Re-creates the forwards saved in the data file. A forward whose port
// another program holds waits for it (see port_retry.h).
#pragma once

#include "core_error.h"
#include "mgr/proxy_config.h"
#include "mgr/registry.h"

#include <boost/asio/awaitable.hpp>

namespace zantaro::core {

// A saved record made to run again: its instance and its record, with fresh
// refresh bookkeeping, listening where the current address format says. A
// BindPort error is a matter of the port (another program may hold it), not
// of the record.
boost::asio::awaitable<CoreResult<Registry::Created>> bringBack(const ProxyConfig& record);

// Always ends with the restoreCompleted packet, also when the file is
// missing or unreadable, so the application never waits for it in vain.
boost::asio::awaitable<void> RestoreData();

}  // namespace zantaro::core
