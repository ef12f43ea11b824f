// Wall-clock time as the core's records use it (milliseconds since 1970),
// with an offset that tests move forward instead of waiting.
#pragma once

#include <cstdint>

namespace zantaro::core::clock {

int64_t nowMs();

void advanceForTesting(int64_t milliseconds);
void resetForTesting();

}  // namespace zantaro::core::clock
