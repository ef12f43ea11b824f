#include "utils/debug_lines.h"

#include <cstdlib>

namespace zantaro::core::log {

// Any number but 0 turns them on, as it does for the application.
bool debugLinesWanted() {
    const char* value = std::getenv("ZANTARO_DEBUG_LOG");
    return value != nullptr && std::strtol(value, nullptr, 0) != 0;
}

}  // namespace zantaro::core::log
