#include "utils/debug_lines.h"

#include <atomic>
#include <cstdlib>

namespace zantaro::core::log {
namespace {

// Any number but 0 turns them on, as it does for the application.
bool askedByEnvironment() {
    const char* value = std::getenv("ZANTARO_DEBUG_LOG");
    return value != nullptr && std::strtol(value, nullptr, 0) != 0;
}

std::atomic<bool>& wanted() {
    static std::atomic<bool> value{askedByEnvironment()};
    return value;
}

}  // namespace

bool debugLinesWanted() {
    return wanted().load(std::memory_order_relaxed);
}

void setDebugLinesWanted(bool on) {
    wanted().store(on, std::memory_order_relaxed);
}

}  // namespace zantaro::core::log
