// The ports the core holds or is about to, beside the forwarding range,
// which no listener of the application may stand on.
#pragma once

#include "shell/core_link/loopback_port_pick.h"

namespace zantaro::shell {

// `range` and the other ports the core takes: the local API's port and the
// saved forwards' ports, read from the data file (a restore brings those
// back outside the range too).
AvoidedPorts withPortsOfTheCore(AvoidedPorts range);

}  // namespace zantaro::shell
