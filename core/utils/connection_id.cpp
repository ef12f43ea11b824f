/*
 * Ids come from one atomic counter; adding one after fetch_add makes the first id 1.
 */
#include "utils/connection_id.h"

#include <atomic>

namespace zantaro::core {

ConnectionId ConnectionId::next() {
    static std::atomic<uint64_t> last{0};
    return ConnectionId(last.fetch_add(1, std::memory_order_relaxed) + 1);
}

}  // namespace zantaro::core
