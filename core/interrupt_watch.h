// SIGINT closes the instances instead of ending the process, once any exists.
// One signal set serves all of them; it holds only the instances still open.
#pragma once

#include <cstddef>
#include <memory>

namespace zantaro::core {

class SProxy;

// Registers an instance; from the first registration on, SIGINT closes every
// registered instance.
void watchInterrupt(const std::shared_ptr<SProxy>& instance);
// An instance that closed (or is going away) needs no watching any more.
void unwatchInterrupt(const SProxy* instance);

// How many instances SIGINT would close now.
size_t watchedInterruptCount();

}  // namespace zantaro::core
