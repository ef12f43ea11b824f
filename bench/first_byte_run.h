// The road benchmark's first-byte run: connect to first byte through the
// core's QUIC and direct paths beside their upstreams alone (so the core's own
// hop shows as the difference), and optionally through another build's core,
// every subject sampled in turn so a busy machine weighs on all alike.
#pragma once

#include "core_process.h"

#include "testbed/testbed.h"

#include <string>

namespace zantaro::bench {

// `core` names the stand's upstream and login; `baseline`, when not empty, is
// another build's zantaro-road-bench whose core is measured too. Prints the
// table; the process's exit code.
int firstByteRun(testbed::Testbed& stand, CoreOptions core, const std::string& baseline, int samples);

}  // namespace zantaro::bench
