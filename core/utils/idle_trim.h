// What a burst of traffic leaves behind is given back once it has ended: a
// burst keeps its buffers for its own next connections; a process that has
// been quiet for a moment keeps none, so an idle forward costs what its state
// needs and no more. Ended forwards ask for the same trim, so a free of every
// forward gives their memory back too. This is the waiting and the allocator's part; the relays'
// pools say what they hold (BufferPool::trimIfIdle).
#pragma once

#include <chrono>

namespace zantaro::core {

// How long the relays' pools stay unused before the trim.
inline constexpr std::chrono::seconds kQuietBeforeTrim{3};

// Runs `trim` a quiet moment from now. One trim waits at a time: a request
// made while one waits joins it (the trim looks again when it is due, and
// traffic that ends after it asks anew). Any thread.
void trimWhenQuiet(void (*trim)());

// Gives the pages the allocator holds unused back to the system, freed
// blocks inside its arenas too, not only those at the top of an arena; a
// debug line says so, for whoever follows the process's memory.
void returnUnusedHeap();

}  // namespace zantaro::core
