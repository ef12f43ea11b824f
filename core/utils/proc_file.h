// Small files under /proc, read whole.
#pragma once

#include <string>

namespace zantaro::core {

// The whole file; empty when it cannot be read. Opened close-on-exec, as
// every descriptor of the core (a stream would not be).
std::string readProcFile(const std::string& path);

}  // namespace zantaro::core
