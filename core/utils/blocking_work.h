// Work that may block (making the app channel anew) runs on a small pool of
// its own, never on the event loop's threads.
#pragma once

#include <boost/asio/thread_pool.hpp>

namespace zantaro::core {

boost::asio::thread_pool& blockingPool();

}  // namespace zantaro::core
