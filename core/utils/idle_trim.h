// What a burst of traffic leaves behind, given back once it has ended: the
// free buffers of the relays' pools and the pages the allocator holds
// unused. A burst keeps its buffers for its own next connections; a process
// that has been quiet for a moment keeps none, so an idle forward costs what
// its state needs and no more.
#pragma once

#include <chrono>

namespace zantaro::core {

// How long the relays' pools stay unused before the trim.
inline constexpr std::chrono::seconds kQuietBeforeTrim{3};

// The last buffer of a pool in use came back: a trim follows a quiet moment
// later, unless traffic has taken a buffer again by then. Any thread.
void trimWhenQuiet();

// Trims now when no buffer is in use; for tests.
void trimIdleMemoryNow();

}  // namespace zantaro::core
