// Hands work to the application's main thread, as results of background work
// come back to the interface.
#pragma once

#include <chrono>
#include <functional>

namespace zantaro::shell {

// Runs `work` on the main thread's event loop, after `delay`. Dropped when
// there is no application object (the run is over).
void runOnMainThread(std::function<void()> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

}  // namespace zantaro::shell
