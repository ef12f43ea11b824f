// SIGINT closes the forwarded ports' instances instead of ending the process,
// once any exists. One signal set serves all of them; it holds only those
// still open. The watch knows no instance: each says how it closes.
#pragma once

#include <cstddef>
#include <functional>

namespace zantaro::core {

// Registers `close` under `key` (the instance's address); from the first
// registration on, SIGINT runs every registered close, off the watch's lock.
void watchInterrupt(const void* key, std::function<void()> close);
// An instance that closed (or is going away) needs no watching any more.
void unwatchInterrupt(const void* key);

// How many instances SIGINT would close now.
size_t watchedInterruptCount();

}  // namespace zantaro::core
