// SIGINT closes the instances instead of ending the process, once any exists.
// One signal set serves all of them.
#pragma once

#include <functional>
#include <memory>

namespace zantaro::core {

class SProxy;

// Registers an instance; from the first registration on, SIGINT closes every
// instance registered since the last SIGINT.
void watchInterrupt(const std::shared_ptr<SProxy>& instance);

}  // namespace zantaro::core
