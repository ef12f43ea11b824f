#include "utils/blocking_work.h"

namespace zantaro::core {

boost::asio::thread_pool& blockingPool() {
    // Never destroyed, like the loop: its threads live until the process ends.
    static auto* pool = new boost::asio::thread_pool(4);
    return *pool;
}

}  // namespace zantaro::core
