// The core's process-wide state back to what the library has when it loads,
// so test cases that share one process (a test binary run by hand) start
// alike.
#pragma once

#include "hooks.h"
#include "mgr/data_file.h"
#include "mgr/refresh.h"
#include "mgr/registry.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/clock.h"

namespace zantaro::test {

inline void resetCoreForTesting() {
    core::Settings::instance().resetForTesting();
    core::Registry::instance().resetForTesting();
    core::DataFile::instance().resetForTesting();
    core::Hooks::instance().clear();
    core::clock::resetForTesting();
    core::resetRefreshForTesting();
    core::Timeouts::resetForTesting();
}

}  // namespace zantaro::test
