// Re-creates the forwards saved in the data file.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zantaro::core {

// Always ends with the restoreCompleted packet, also when the file is
// missing or unreadable, so the application never waits for it in vain.
boost::asio::awaitable<void> RestoreData();

}  // namespace zantaro::core
