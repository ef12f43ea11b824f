// The core's process-wide state back to what the library has when it loads,
// so test cases that share one process (a test binary run by hand) start
// alike.
#pragma once

#include "app_channel.h"
#include "hooks.h"
#include "mgr/data_file.h"
#include "mgr/port_retry.h"
#include "mgr/registry.h"
#include "mgr/service_config.h"
#include "proxy/refused_clients.h"
#include "settings.h"
#include "timeouts.h"
#include "utils/clock.h"
#include "utils/history_file.h"

namespace zantaro::test {

inline void resetCoreForTesting() {
    // As the core's start connects them.
    core::DataFile::instance().followRegistry();
    core::retryPortsTheRegistryNames();
    // Before the registry lets its ports go: the task would hold them again.
    core::endPortRetryForTesting();
    core::Settings::instance().resetForTesting();
    core::Registry::instance().resetForTesting();
    core::DataFile::instance().resetForTesting();
    core::Hooks::instance().clear();
    core::clock::resetForTesting();
    core::resetServiceConfigForTesting();
    core::Timeouts::resetForTesting();
    // The history writer follows the data file's folder, which each test
    // makes anew; the refusal log's allowance is spent per process.
    core::History::instance().resetForTesting();
    core::proxy::forgetRefusedClientsForTesting();
    core::channel::forgetRelinkLinesForTesting();
}

}  // namespace zantaro::test
